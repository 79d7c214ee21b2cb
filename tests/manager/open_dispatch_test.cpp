// Opening resources through the manager: which side serves a path, the names streams are opened
// under, and how the two pools lend their streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "manager/package_manager.h"
#include "stream/disk_stream.h"
#include "stream/memory_stream.h"
#include "stream/stream_fixtures.h"

using namespace respack;

using stream_fixtures::RawEntry;
using stream_fixtures::RawPackageBytes;
using stream_fixtures::ReadAll;
using stream_fixtures::Sound;
using testing_support::ReadFile;
using testing_support::ScopedCurrentDirectory;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Compares by pointer identity against the pool's slots; used to tell which side served an open.
bool Contains(const std::vector<CStream*>& pool, const CStream* stream) {
  return std::find(pool.begin(), pool.end(), stream) != pool.end();
}

// Counts the slots lent out, meaning those that are non-null and not idle. Tests expect zero once
// every stream is closed, so a failed open must leave its stream idle.
size_t InUse(const std::vector<CStream*>& pool) {
  return size_t(std::count_if(pool.begin(), pool.end(),
                              [](const CStream* s) { return s != nullptr && !s->IsIdle(); }));
}

// A scratch folder that is the current folder, holding "res.pkg" mounted by a manager made with the
// package-path constructor. The disk side sees files relative to the folder.
class OpenDispatchTest : public testing::Test {
 protected:
  // Replaces any earlier manager with a fresh one over the newly written res.pkg. The assertion
  // stops the test at once if the package did not mount.
  void Mount(const std::vector<RawEntry>& entries) {
    WriteFile(dir_.File("res.pkg"), RawPackageBytes(entries));
    manager_ = std::make_unique<CPackageManager>(dir_.File("res.pkg").c_str());
    ASSERT_EQ(1u, manager_->Packages().size());
  }
  // The package path names no file, so only the disk side can serve opens, though both pools are
  // still built.
  void MountNothing() {
    manager_ = std::make_unique<CPackageManager>(dir_.File("no-such.pkg").c_str());
  }

  bool IsMemory(const CStream* stream) const { return Contains(manager_->MemoryPool(), stream); }
  bool IsDisk(const CStream* stream) const { return Contains(manager_->DiskPool(), stream); }
  size_t StreamsInUse() const {
    return InUse(manager_->MemoryPool()) + InUse(manager_->DiskPool());
  }

  TempDir dir_;
  ScopedCurrentDirectory cwd_{dir_.path()};
  std::unique_ptr<CPackageManager> manager_;
};

// Construction fills each pool with kStreamPoolSize idle streams of the matching kind.
// AcquireStream(false) draws from the disk pool and AcquireStream(true) from the memory pool, each
// handing out the lowest idle slot.
TEST_F(OpenDispatchTest, PoolsHoldTenIdleStreamsOfEachKind) {
  MountNothing();
  ASSERT_EQ(size_t(kStreamPoolSize), manager_->DiskPool().size());
  ASSERT_EQ(size_t(kStreamPoolSize), manager_->MemoryPool().size());
  for (CStream* stream : manager_->DiskPool()) {
    ASSERT_NE(nullptr, dynamic_cast<CDiskStream*>(stream));
    EXPECT_TRUE(stream->IsIdle());
  }
  for (CStream* stream : manager_->MemoryPool()) {
    ASSERT_NE(nullptr, dynamic_cast<CMemoryStream*>(stream));
    EXPECT_TRUE(stream->IsIdle());
  }
  EXPECT_EQ(manager_->DiskPool()[0], manager_->AcquireStream(false));
  EXPECT_EQ(manager_->MemoryPool()[0], manager_->AcquireStream(true));
  // Taking a stream lends it (another thread must not get it too) until it is given back.
  EXPECT_FALSE(manager_->DiskPool()[0]->IsIdle());
  // Slot 0 is still lent, so the next disk request skips it and gets slot 1.
  EXPECT_EQ(manager_->DiskPool()[1], manager_->AcquireStream(false));
  manager_->DiskPool()[0]->Return();
  manager_->DiskPool()[1]->Return();
  manager_->MemoryPool()[0]->Return();
  // Once returned, slot 0 is idle again and is the first one handed out.
  EXPECT_EQ(manager_->DiskPool()[0], manager_->AcquireStream(false));
  manager_->DiskPool()[0]->Return();
}

TEST_F(OpenDispatchTest, APackageIsFoundByItsNormalizedName) {
  Mount({Sound("Data\\Icons.img", "packaged icons")});
  for (const char* path :
       {"data\\icons.img", "Data/Icons.IMG", "DATA/ICONS.IMG", "dAtA\\iCoNs.iMg"}) {
    SCOPED_TRACE(path);
    CStream* stream = manager_->OpenFile(path, OPEN_READ, true);
    ASSERT_NE(nullptr, stream);
    EXPECT_TRUE(IsMemory(stream));
    // The stream carries the normalized key, lower case with backslash separators, whatever case
    // and separators were passed.
    EXPECT_EQ("data\\icons.img", stream->Name());
    EXPECT_EQ(OPEN_READ, stream->Flags());
    EXPECT_EQ("packaged icons", ReadAll(*stream));
    stream->Close();
  }
  // Lookups match the whole normalized name. A missing extension or a missing folder prefix finds
  // nothing, and with no such file on disk nothing opens.
  EXPECT_EQ(nullptr, manager_->OpenFile("data\\icons", OPEN_READ, true));
  EXPECT_EQ(nullptr, manager_->OpenFile("icons.img", OPEN_READ, true));
  EXPECT_EQ(0u, StreamsInUse());
}

// The third argument picks the side tried first; when both sides have the name, that side wins.
TEST_F(OpenDispatchTest, OrderDecidesWhichSideServesANameOnBoth) {
  Mount({Sound("data/icons.img", "from the package")});
  WriteFile(dir_.File("data/icons.img"), "from the disk");

  // The package is asked first and has the entry, so the loose file is never read.
  CStream* packageFirst = manager_->OpenFile("Data/Icons.img", OPEN_READ, true);
  ASSERT_NE(nullptr, packageFirst);
  EXPECT_TRUE(IsMemory(packageFirst));
  EXPECT_EQ("data\\icons.img", packageFirst->Name());
  EXPECT_EQ("from the package", ReadAll(*packageFirst));
  packageFirst->Close();

  CStream* diskFirst = manager_->OpenFile("data/icons.img", OPEN_READ, false);
  ASSERT_NE(nullptr, diskFirst);
  EXPECT_TRUE(IsDisk(diskFirst));
  EXPECT_EQ("data/icons.img", diskFirst->Name());  // the path exactly as passed
  EXPECT_EQ("from the disk", ReadAll(*diskFirst));
  diskFirst->Close();
}

TEST_F(OpenDispatchTest, EachSideStandsInWhenTheOtherHasNothing) {
  Mount({Sound("packed.txt", "only packed")});
  WriteFile(dir_.File("loose.txt"), "only loose");

  // Whichever side is preferred, a name only one side has is served by that side. A name neither
  // side has gives null without lending a stream.
  for (bool preferPackage : {true, false}) {
    SCOPED_TRACE(preferPackage);
    CStream* packed = manager_->OpenFile("PACKED.TXT", OPEN_READ, preferPackage);
    ASSERT_NE(nullptr, packed);
    EXPECT_TRUE(IsMemory(packed));
    EXPECT_EQ("packed.txt", packed->Name());
    EXPECT_EQ("only packed", ReadAll(*packed));
    packed->Close();

    CStream* loose = manager_->OpenFile("loose.txt", OPEN_READ, preferPackage);
    ASSERT_NE(nullptr, loose);
    EXPECT_TRUE(IsDisk(loose));
    EXPECT_EQ("loose.txt", loose->Name());
    EXPECT_EQ("only loose", ReadAll(*loose));
    loose->Close();

    EXPECT_EQ(nullptr, manager_->OpenFile("neither.txt", OPEN_READ, preferPackage));
    EXPECT_EQ(0u, StreamsInUse());
  }
}

// OpenFromPackage refuses any flags that include OPEN_WRITE, even when the entry exists. OpenFile
// then falls through to the disk and creates the file there.
TEST_F(OpenDispatchTest, WritingNeverReachesAPackage) {
  Mount({Sound("save.dat", "packaged save")});
  EXPECT_EQ(nullptr, manager_->OpenFromPackage("save.dat", OPEN_WRITE));
  EXPECT_EQ(nullptr, manager_->OpenFromPackage("save.dat", OPEN_READ | OPEN_WRITE));

  for (bool preferPackage : {true, false}) {
    SCOPED_TRACE(preferPackage);
    CStream* stream = manager_->OpenFile("save.dat", OPEN_WRITE, preferPackage);
    ASSERT_NE(nullptr, stream);
    EXPECT_TRUE(IsDisk(stream));
    EXPECT_EQ("save.dat", stream->Name());
    // A size of 0 shows that this is a new empty file on disk and not the packaged entry.
    EXPECT_EQ(0, stream->Size());
    ASSERT_TRUE(stream->Write("written", 7));
    stream->Close();
    EXPECT_EQ("written", ReadFile(dir_.File("save.dat")));
    // Removed so that the second pass again starts with no file on disk.
    std::filesystem::remove(dir_.File("save.dat"));
  }

  // No writable place on disk: both orders fail, and the entry is still intact.
  for (bool preferPackage : {true, false}) {
    // The folder "missing" does not exist, so the disk open fails and no order falls back to the
    // package for writing.
    EXPECT_EQ(nullptr, manager_->OpenFile("missing/save.dat", OPEN_WRITE, preferPackage));
  }
  CStream* entry = manager_->OpenFile("save.dat", OPEN_READ, true);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ("packaged save", ReadAll(*entry));
  entry->Close();
  EXPECT_EQ(0u, StreamsInUse());
}

// Flags of zero, meaning neither read nor write, and a null path are refused on every route
// without lending a stream.
TEST_F(OpenDispatchTest, FlagsZeroAndNullPathsOpenNothing) {
  Mount({Sound("a.txt", "packed")});
  WriteFile(dir_.File("a.txt"), "loose");
  for (bool preferPackage : {true, false}) {
    EXPECT_EQ(nullptr, manager_->OpenFile("a.txt", 0, preferPackage));
    EXPECT_EQ(nullptr, manager_->OpenFile(nullptr, OPEN_READ, preferPackage));
  }
  EXPECT_EQ(nullptr, manager_->OpenFromPackage("a.txt", 0));
  EXPECT_EQ(nullptr, manager_->OpenFromDisk("a.txt", 0));
  EXPECT_EQ(0u, StreamsInUse());
}

// Case folding touches only ASCII letters: the two accented bytes must match exactly, while the
// ASCII letters around them and the separator may differ.
TEST_F(OpenDispatchTest, OnlyAsciiLettersAreFolded) {
  const std::string stored =
      "data\\\xC9t\xE9.img";  // bytes 0xC9 and 0xE9 (upper and lower E acute)
  Mount({Sound(stored, "accented")});
  const std::string sameUpToAscii = "DATA/\xC9T\xE9.IMG";
  CStream* stream = manager_->OpenFile(sameUpToAscii.c_str(), OPEN_READ, true);
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ("data\\\xC9t\xE9.img", stream->Name());
  EXPECT_EQ("accented", ReadAll(*stream));
  stream->Close();

  for (const std::string& other :
       {std::string("data\\\xE9t\xE9.img"), std::string("data\\\xC9t\xC9.img"),
        std::string("data\\Ete.img")}) {
    // Changing the case of either accented byte, or using the plain ASCII letter, makes a
    // different name that the package does not have.
    EXPECT_EQ(nullptr, manager_->OpenFromPackage(other.c_str(), OPEN_READ));
  }
  EXPECT_EQ(0u, StreamsInUse());
}

// The memory pool caps package opens at kStreamPoolSize. Past that, a name that is also on disk
// falls over to a disk stream, and a name only in the package gets nothing.
TEST_F(OpenDispatchTest, TenMemoryStreamsAtMostThenTheDiskOrNothing) {
  Mount({Sound("shared.img", "packed"), Sound("packed-only.img", "packed only")});
  WriteFile(dir_.File("shared.img"), "loose");

  std::vector<CStream*> lent;
  for (int i = 0; i < kStreamPoolSize; ++i) {
    CStream* stream = manager_->OpenFile("shared.img", OPEN_READ, true);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(manager_->MemoryPool()[size_t(i)], stream);  // the lowest idle one each time
    lent.push_back(stream);
  }
  // Every memory stream is lent, so the package side cannot serve and the disk copy is used
  // although the package was preferred.
  CStream* eleventh = manager_->OpenFile("shared.img", OPEN_READ, true);
  ASSERT_NE(nullptr, eleventh);
  EXPECT_TRUE(IsDisk(eleventh));
  EXPECT_EQ("shared.img", eleventh->Name());
  EXPECT_EQ("loose", ReadAll(*eleventh));
  eleventh->Close();

  // The name is only in the package, there is no idle memory stream and there is no disk file, so
  // the result is null.
  EXPECT_EQ(nullptr, manager_->OpenFile("packed-only.img", OPEN_READ, true));
  EXPECT_EQ(nullptr, manager_->AcquireStream(true));

  // Closing slot 2 returns it, leaving it the only idle memory stream, so the next package open
  // must reuse it.
  lent[2]->Close();
  CStream* again = manager_->OpenFile("packed-only.img", OPEN_READ, true);
  EXPECT_EQ(lent[2], again);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ("packed-only.img", again->Name());
  EXPECT_EQ("packed only", ReadAll(*again));
  // The other nine were untouched by all of this.
  for (size_t i = 0; i < lent.size(); ++i) {
    if (i == 2) continue;
    EXPECT_EQ("packed", ReadAll(*lent[i])) << i;
  }
}

// The disk pool caps disk opens at kStreamPoolSize as well. Once it is spent, even the
// package-first order returns null, because no package entry exists and no disk stream is idle.
TEST_F(OpenDispatchTest, TenDiskStreamsAtMost) {
  MountNothing();
  WriteFile(dir_.File("a.txt"), "loose");
  std::vector<CStream*> lent;
  for (int i = 0; i < kStreamPoolSize; ++i) {
    CStream* stream = manager_->OpenFile("a.txt", OPEN_READ, false);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(manager_->DiskPool()[size_t(i)], stream);
    lent.push_back(stream);
  }
  EXPECT_EQ(nullptr, manager_->OpenFile("a.txt", OPEN_READ, false));
  EXPECT_EQ(nullptr, manager_->OpenFile("a.txt", OPEN_READ, true));
  lent[2]->Close();
  EXPECT_EQ(lent[2], manager_->OpenFile("a.txt", OPEN_READ, false));
  // Ten are lent: the nine still open plus slot 2 lent again.
  EXPECT_EQ(size_t(kStreamPoolSize), StreamsInUse());
}

// A disk open of a missing file returns null and keeps no stream, so the next open still gets slot
// 0.
TEST_F(OpenDispatchTest, AFailedOpenLeavesItsStreamIdle) {
  MountNothing();
  WriteFile(dir_.File("a.txt"), "loose");
  EXPECT_EQ(nullptr, manager_->OpenFromDisk("missing.txt", OPEN_READ));
  EXPECT_EQ(0u, StreamsInUse());
  CStream* stream = manager_->OpenFromDisk("a.txt", OPEN_READ);
  EXPECT_EQ(manager_->DiskPool()[0], stream);
}

// The three damaged entries are bytes that are no zlib stream, 30 bytes of compressed content
// recorded as 40, and the same content recorded as 0x80000000 bytes. Each is refused from either
// order without lending a stream.
TEST_F(OpenDispatchTest, DamagedEntriesAreRefusedAndTheirStreamStaysIdle) {
  const std::string packed = testing_support::Compress("thirty bytes of sound content!");
  const RawEntry damaged[] = {
      {"bad.img", "this is no zlib stream", 30},
      {"short.img", packed, 40},
      {"huge.img", packed, 0x80000000u},
  };
  for (const RawEntry& entry : damaged) {
    SCOPED_TRACE(entry.name);
    Mount({Sound("sound.img", "sound"), entry});
    // With no disk copy yet, the disk-first order also finds nothing after the entry is refused.
    EXPECT_EQ(nullptr, manager_->OpenFile(entry.name.c_str(), OPEN_READ, true));
    EXPECT_EQ(nullptr, manager_->OpenFile(entry.name.c_str(), OPEN_READ, false));
    EXPECT_EQ(0u, StreamsInUse());

    // With a file of that path on disk, the package side gives way to it.
    WriteFile(dir_.File(entry.name), "loose copy");
    CStream* stream = manager_->OpenFile(entry.name.c_str(), OPEN_READ, true);
    ASSERT_NE(nullptr, stream);
    EXPECT_TRUE(IsDisk(stream));
    EXPECT_EQ("loose copy", ReadAll(*stream));
    stream->Close();

    CStream* sound = manager_->OpenFile("sound.img", OPEN_READ, true);
    ASSERT_NE(nullptr, sound);
    // The refused opens left slot 0 idle, so a good entry in the same package still gets the first
    // memory stream.
    EXPECT_EQ(manager_->MemoryPool()[0], sound);
    EXPECT_EQ("sound", ReadAll(*sound));
    sound->Close();
    manager_.reset();  // unmaps the package so that the next case can replace it
  }
}

// A manager built with a null package path has empty pools, so every acquire and open returns null
// even though the file exists on disk.
TEST_F(OpenDispatchTest, AManagerWithoutPoolsOpensNothing) {
  Mount({Sound("a.txt", "packed")});
  manager_.reset();
  CPackageManager bare(nullptr);
  WriteFile(dir_.File("a.txt"), "loose");
  EXPECT_TRUE(bare.DiskPool().empty());
  EXPECT_TRUE(bare.MemoryPool().empty());
  EXPECT_EQ(nullptr, bare.AcquireStream(false));
  EXPECT_EQ(nullptr, bare.OpenFile("a.txt", OPEN_READ, true));
  EXPECT_EQ(nullptr, bare.OpenFile("a.txt", OPEN_READ, false));
}

// A closed stream keeps the name of its last successful open: the normalized key for a package
// stream, and the path as passed for a disk stream.
TEST_F(OpenDispatchTest, NamesSurviveCloseUntilTheNextOpen) {
  Mount({Sound("Packed.TXT", "packed")});
  WriteFile(dir_.File("Loose.txt"), "loose");
  CStream* memory = manager_->OpenFile("PACKED.txt", OPEN_READ, true);
  ASSERT_NE(nullptr, memory);
  memory->Close();
  EXPECT_EQ("packed.txt", memory->Name());
  CStream* disk = manager_->OpenFile("./Loose.txt", OPEN_READ, false);
  ASSERT_NE(nullptr, disk);
  disk->Close();
  EXPECT_EQ("./Loose.txt", disk->Name());
  // A failed open does not rename the stream it tried.
  EXPECT_EQ(nullptr, manager_->OpenFromDisk("missing.txt", OPEN_READ));
  EXPECT_EQ("./Loose.txt", disk->Name());
}

}  // namespace
