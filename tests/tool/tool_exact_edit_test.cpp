// Edits that are exact and honest: update keeps an entry only when it holds the file's very bytes
// (and repairs a damaged one), and add, delete and compact refuse to carry any damage into a new
// package.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package/entry_inflater.h"
#include "package/mapped_package.h"
#include "support/testing_support.h"
#include "support/tool_testing.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;
using testing_support::Compress;
using testing_support::DirectoryRecordBytes;
using testing_support::HeaderBytes;

namespace {

// Each entry of a package by name and content, in directory order.
using Contents = std::vector<std::pair<std::string, std::string>>;

Contents ContentsOf(const std::string& path) {
  Contents contents;
  CMappedPackage reader;
  if (!reader.Open(path.c_str())) {
    ADD_FAILURE() << path << " does not open";
    return contents;
  }
  CEntryInflater inflater;
  DirectoryEntry entry;
  for (bool found = reader.FirstEntry(entry); found; found = reader.NextEntry(entry)) {
    std::string content(entry.size, '\0');
    EXPECT_TRUE(reader
                    .ReadEntry(inflater, content.empty() ? nullptr : &content[0], entry.size,
                               entry.offset, entry.packedSize)
                    .ok())
        << entry.name;
    contents.emplace_back(entry.name, content);
  }
  return contents;
}

// The offset of the named entry's packed bytes and their count.
std::pair<uint32_t, uint32_t> PackedBytesOf(const std::string& path, const std::string& name) {
  CMappedPackage reader;
  EXPECT_TRUE(reader.Open(path.c_str()));
  DirectoryEntry entry;
  for (bool found = reader.FirstEntry(entry); found; found = reader.NextEntry(entry)) {
    if (entry.name == name) return {entry.offset, entry.packedSize};
  }
  ADD_FAILURE() << name << " is not in " << path;
  return {0, 0};
}

// A change to the folder "src" (and, for damage, to the package "p.pkg" made of it), then the
// options of the update that follows it.
struct UpdateCase {
  const char* what;
  std::function<void()> change;
  std::vector<std::string> options;
  // Whether the update has anything to write. A new level alone has not: an entry that holds its
  // file's bytes keeps its packed bytes whatever the level.
  bool rewrites = true;
};

class ToolExactUpdateTest : public InScratchFolder<> {
 protected:
  ToolExactUpdateTest() {
    WriteFile("src/a.txt", "name=aca\n");
    WriteFile("src/b/image.bin", testing_support::Incompressible(3000, 3));
    WriteFile("src/b/words.txt", Prose(20000, 5));
    WriteFile("src/z.txt", "the last file");
  }
};

TEST_F(ToolExactUpdateTest, AfterEachChangeTheUpdateHoldsWhatCreateMakes) {
  const UpdateCase cases[] = {
      // Same size, same Adler-32: only the bytes tell the two apart.
      {"same size and checksum", [] { WriteFile("src/a.txt", "name=bab\n"); }, {}},
      {"+1 -2 +1 in an image",
       [] {
         std::string image = ReadFile("src/b/image.bin");
         image[100] = char(uint8_t(image[100]) + 1);
         image[101] = char(uint8_t(image[101]) - 2);
         image[102] = char(uint8_t(image[102]) + 1);
         WriteFile("src/b/image.bin", image);
       },
       {}},
      // The file is as it was; the package's entry is damaged and is packed anew from it.
      {"a damaged entry",
       [] {
         const auto bytes = PackedBytesOf("p.pkg", "src\\b\\words.txt");
         std::string package = ReadFile("p.pkg");
         package[bytes.first + bytes.second / 2] ^= 0x5A;
         WriteFile("p.pkg", package);
       },
       {}},
      {"a level change", [] {}, {"--level", "12"}, false},
      {"a level change with a change",
       [] { WriteFile("src/a.txt", "name=ccc\n"); },
       {"--level", "12"}},
      // Through another name: a file system that ignores letter case may keep the old spelling
      // when only the case changes.
      {"a case rename",
       [] {
         fs::rename("src/a.txt", "src/renamed.txt");
         fs::rename("src/renamed.txt", "src/A.txt");
       },
       {}},
      {"a file replaced by a folder",
       [] {
         fs::remove("src/z.txt");
         WriteFile("src/z.txt/inner.txt", "now a folder");
       },
       {}},
      {"and back to a file",
       [] {
         fs::remove_all("src/z.txt");
         WriteFile("src/z.txt", "a file again");
       },
       {}},
      // The folder as it was, but the package holds the bytes an add left unused.
      {"unused bytes from an add",
       [] {
         WriteFile("other.txt", "replaced by the update");
         ASSERT_EQ(0, RunTool({"add", "--as", "src\\z.txt", "p.pkg", "other.txt"}).exitCode);
         WriteFile("src/z.txt", "replaced by the update");
       },
       {}},
  };
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    std::vector<std::string> update = {"update"};
    update.insert(update.end(), c.options.begin(), c.options.end());
    update.push_back("p.pkg");
    update.push_back("src");
    const ToolRun run = RunTool(update);
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(!c.rewrites, Contains(run.out, "up to date")) << run.out;
    fs::remove("fresh.pkg");
    ASSERT_EQ(0, RunTool({"create", "fresh.pkg", "src"}).exitCode);
    EXPECT_EQ(ContentsOf("fresh.pkg"), ContentsOf("p.pkg"));
    // Made with the same options, the very bytes a fresh create makes.
    if (c.options.empty()) {
      EXPECT_TRUE(ReadFile("fresh.pkg") == ReadFile("p.pkg"));
    }
    EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode);
    // A second update finds nothing to do.
    const ToolRun again = RunTool(update);
    EXPECT_EQ(0, again.exitCode) << again.err;
    EXPECT_TRUE(Contains(again.out, "up to date")) << again.out;
  }
}

// A package of three sound entries whose bytes or directory one damage spoils; `expected` is what
// the refusal must name. A delete of an entry the damage does not touch must be refused too.
struct Damage {
  const char* what;
  std::function<std::string()> package;
  const char* expected;
  const char* untouched = "three.txt";
  // verify finds it too (it does not look for records past the ones the header counts).
  bool verifyFinds = true;
};

const char kOne[] = "the first entry, which stays sound";
const char kTwo[] = "the middle entry, which the damage spoils, and some more words";
const char kThree[] = "the last entry";

// The three entries with the middle one's words and bytes as `spoil` leaves them; `count` words
// the header's count (3 unless a damage says otherwise); `twoName` the middle record's name.
std::string ThreeEntries(const std::function<void(std::string&, uint32_t&, uint32_t&)>& spoil,
                         const std::string& twoName = "dir\\two.txt", int32_t count = 3,
                         bool shareFirst = false) {
  const std::string contents[] = {kOne, kTwo, kThree};
  const std::string names[] = {"one.txt", twoName, "three.txt"};
  std::string data;
  std::string directory;
  uint32_t firstOffset = 16;
  uint32_t firstPacked = 0;
  for (size_t i = 0; i < 3; ++i) {
    std::string packed = Compress(contents[i]);
    uint32_t size = uint32_t(contents[i].size());
    uint32_t offset = uint32_t(16 + data.size());
    uint32_t packedSize = uint32_t(packed.size());
    if (i == 0) firstPacked = packedSize;
    if (i == 1) {
      spoil(packed, size, offset);
      packedSize = uint32_t(packed.size());
      if (shareFirst) {
        offset = firstOffset;
        size = uint32_t(contents[0].size());
        packedSize = firstPacked;
      }
    }
    directory += DirectoryRecordBytes(names[i], 0, offset, size, packedSize);
    data += packed;
  }
  return HeaderBytes(100, count, uint32_t(16 + data.size()), uint32_t(directory.size())) + data +
         directory;
}

void NoChange(std::string&, uint32_t&, uint32_t&) {}

const Damage kDamages[] = {
    {"a flipped byte in the deflate data",
     [] {
       return ThreeEntries(
           [](std::string& packed, uint32_t&, uint32_t&) { packed[packed.size() / 2] ^= 0x5A; });
     },
     "entry 'dir\\two.txt' is damaged"},
    {"a wrong Adler-32",
     [] {
       return ThreeEntries(
           [](std::string& packed, uint32_t&, uint32_t&) { packed.back() = char(~packed.back()); });
     },
     "entry 'dir\\two.txt' is damaged"},
    {"a wrong size",
     [] { return ThreeEntries([](std::string&, uint32_t& size, uint32_t&) { size += 1; }); },
     "entry 'dir\\two.txt' is damaged: the stream ends before the recorded size"},
    {"a size of 2 GiB",
     [] {
       return ThreeEntries([](std::string&, uint32_t& size, uint32_t&) { size = 0x80000000u; });
     },
     "entry 'dir\\two.txt' is damaged: the recorded size is 2 GiB or more"},
    {"duplicate normalized names", [] { return ThreeEntries(NoChange, "THREE.TXT"); },
     "entry 'three.txt' is damaged: two records have names a host cannot tell apart", "one.txt"},
    {"a zero byte in a name", [] { return ThreeEntries(NoChange, std::string("dir\\t\0o", 7)); },
     "is damaged: a record's name holds a zero byte"},
    {"an empty name", [] { return ThreeEntries(NoChange, ""); },
     "entry '' is damaged: a record's name is empty"},
    {"entries sharing bytes", [] { return ThreeEntries(NoChange, "dir\\two.txt", 3, true); },
     "entry 'dir\\two.txt' is damaged: its packed bytes overlap another entry's"},
    {"a count smaller than the records", [] { return ThreeEntries(NoChange, "dir\\two.txt", 2); },
     "damaged directory: the directory holds more records than the header counts", "one.txt",
     false},
};

TEST_F(ToolExactUpdateTest, VerifyFindsWhatTheEditsRefuse) {
  for (const Damage& damage : kDamages) {
    if (!damage.verifyFinds) continue;
    SCOPED_TRACE(damage.what);
    WriteFile("p.pkg", damage.package());
    const ToolRun run = RunTool({"verify", "p.pkg"});
    EXPECT_EQ(1, run.exitCode);
    // The entry is named as the edits name it; verify words an entry's own numbers its way.
    const std::string expected = damage.expected;
    EXPECT_TRUE(Contains(run.err, expected.substr(0, expected.find("is damaged") + 10))) << run.err;
    EXPECT_FALSE(Contains(run.out, "all intact")) << run.out;
    EXPECT_FALSE(Contains(run.out, "compact removes them")) << run.out;
  }
}

TEST_F(ToolExactUpdateTest, EditsRefuseEveryDamageAndLeaveThePackage) {
  WriteFile("new.txt", "an entry to add");
  for (const Damage& damage : kDamages) {
    // The last compact has bytes to take out (after the directory), so it moves on to its commit,
    // which must refuse the damage as the check of a package with nothing to take out does.
    const std::vector<std::vector<std::string>> edits = {
        {"add", "p.pkg", "new.txt"},
        {"delete", "p.pkg", damage.untouched},
        {"compact", "p.pkg"},
        {"compact", "p.pkg", "(bytes to take out)"},
    };
    for (std::vector<std::string> edit : edits) {
      SCOPED_TRACE(std::string(damage.what) + ": " + edit[0] + " " + edit.back());
      std::string bytes = damage.package();
      if (edit.back() == "(bytes to take out)") {
        bytes += "trailing junk";
        edit.pop_back();
      }
      WriteFile("p.pkg", bytes);
      const ToolRun run = RunTool(edit);
      EXPECT_EQ(1, run.exitCode);
      EXPECT_TRUE(Contains(run.err, damage.expected)) << run.err;
      EXPECT_TRUE(bytes == ReadFile("p.pkg"));
      for (const std::string& name : testing_support::FolderNames(".")) {
        EXPECT_NE(0u, name.rfind(".~", 0)) << name << " was left behind";
      }
      fs::remove("p.pkg");
    }
  }
}

// An edit that takes the damaged entry out, or replaces it, carries no damage: it is done, and
// the package it leaves verifies.
TEST_F(ToolExactUpdateTest, EditsThatRemoveTheDamagedEntryAreDone) {
  WriteFile("new.txt", "the middle entry's new content");
  for (size_t d = 0; d < 4; ++d) {  // the damages of one entry's bytes or words
    const Damage& damage = kDamages[d];
    for (const std::vector<std::string>& edit : std::vector<std::vector<std::string>>{
             {"delete", "p.pkg", "dir\\two.txt"},
             {"add", "--as", "dir\\two.txt", "p.pkg", "new.txt"}}) {
      SCOPED_TRACE(std::string(damage.what) + ": " + edit[0]);
      WriteFile("p.pkg", damage.package());
      const ToolRun run = RunTool(edit);
      EXPECT_EQ(0, run.exitCode) << run.err;
      EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode);
    }
  }
}

TEST_F(ToolExactUpdateTest, UpdateRepairsButRefusesADamagedEntryItWouldKeepWithoutItsFile) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  const auto bytes = PackedBytesOf("p.pkg", "src\\z.txt");
  std::string package = ReadFile("p.pkg");
  package[bytes.first + bytes.second - 1] ^= 0x01;  // its checksum
  WriteFile("p.pkg", package);
  fs::remove("src/z.txt");
  const ToolRun kept = RunTool({"update", "--keep-missing", "p.pkg", "src"});
  EXPECT_EQ(1, kept.exitCode);
  EXPECT_TRUE(Contains(kept.err, "entry 'src\\z.txt' is damaged")) << kept.err;
  EXPECT_TRUE(package == ReadFile("p.pkg"));
  // Without --keep-missing the damaged entry simply goes with its file.
  const ToolRun update = RunTool({"update", "p.pkg", "src"});
  ASSERT_EQ(0, update.exitCode) << update.err;
  EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode);
}

// A package written record by record: each entry's content packed back to back, unless it shares
// the bytes of the entry before it; `count` words the header's count (-1: every record).
struct Record {
  std::string name;
  std::string content;
  bool sharesPrevious = false;
};

std::string PackageOf(const std::vector<Record>& records, int32_t count = -1) {
  std::string data;
  std::string directory;
  uint32_t offset = 16;
  uint32_t packedSize = 0;
  for (const Record& record : records) {
    if (!record.sharesPrevious) {
      const std::string packed = Compress(record.content);
      offset = uint32_t(16 + data.size());
      packedSize = uint32_t(packed.size());
      data += packed;
    }
    directory +=
        DirectoryRecordBytes(record.name, 0, offset, uint32_t(record.content.size()), packedSize);
  }
  return HeaderBytes(100, count < 0 ? int32_t(records.size()) : count, uint32_t(16 + data.size()),
                     uint32_t(directory.size())) +
         data + directory;
}

// Entries that --keep-missing would carry without their files are judged as every edit judges what
// it carries, whether or not anything else changed.
TEST_F(ToolExactUpdateTest, KeepMissingRefusesToCarryDamage) {
  const std::vector<Record> folder = {{"src\\a.txt", "name=aca\n"},
                                      {"src\\b\\image.bin", ReadFile("src/b/image.bin")},
                                      {"src\\b\\words.txt", ReadFile("src/b/words.txt")},
                                      {"src\\z.txt", "the last file"}};
  const struct {
    const char* what;
    std::vector<Record> kept;
    int32_t uncounted;  // records after the counted ones
    const char* expected;
  } cases[] = {
      {"a name holding a zero byte",
       {{std::string("x\0y", 3), "zero-named"}},
       0,
       "a record's name holds a zero byte"},
      {"two records of one name",
       {{"x", "first"}, {"x", "second"}},
       0,
       "two records have names a host cannot tell apart"},
      {"names differing in case",
       {{"x", "first"}, {"X", "second"}},
       0,
       "two records have names a host cannot tell apart"},
      {"shared bytes", {{"x", "first"}, {"y", "first", true}}, 0, "overlap another entry's"},
      {"an uncounted record",
       {{"x", "precious"}},
       1,
       "the directory holds more records than the header counts"},
  };
  for (const auto& c : cases) {
    for (const bool changed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (changed ? ", a file changed" : ", nothing changed"));
      std::vector<Record> records = folder;
      records.insert(records.end(), c.kept.begin(), c.kept.end());
      const std::string bytes = PackageOf(records, int32_t(records.size()) - c.uncounted);
      WriteFile("p.pkg", bytes);
      WriteFile("src/a.txt", changed ? "name=ccc\n" : "name=aca\n");
      const ToolRun run = RunTool({"update", "--keep-missing", "p.pkg", "src"});
      EXPECT_EQ(1, run.exitCode) << run.out;
      EXPECT_TRUE(Contains(run.err, c.expected)) << run.err;
      EXPECT_TRUE(bytes == ReadFile("p.pkg"));
    }
  }
}

// An entry whose packed bytes lie outside the data region is damaged; its file packs it anew.
TEST_F(ToolExactUpdateTest, UpdateRepairsAnEntryWhosePackedBytesLieElsewhere) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  std::string package = ReadFile("p.pkg");
  // The first record's offset word, after its name length (2 bytes), name and flags (4 bytes).
  const uint32_t directoryOffset =
      uint32_t(uint8_t(package[8])) | uint32_t(uint8_t(package[9])) << 8 |
      uint32_t(uint8_t(package[10])) << 16 | uint32_t(uint8_t(package[11])) << 24;
  const size_t nameLength = size_t(uint8_t(package[directoryOffset]));
  const size_t offsetWord = directoryOffset + 2 + nameLength + 4;
  package.replace(offsetWord, 4, testing_support::Word32(directoryOffset + 1000));
  WriteFile("p.pkg", package);
  ASSERT_EQ(1, RunTool({"verify", "p.pkg"}).exitCode);
  const ToolRun run = RunTool({"update", "p.pkg", "src"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode);
  ASSERT_EQ(0, RunTool({"create", "fresh.pkg", "src"}).exitCode);
  EXPECT_TRUE(ReadFile("fresh.pkg") == ReadFile("p.pkg"));
}

TEST_F(ToolExactUpdateTest, CatServesTheRecordAHostServes) {
  WriteFile("p.pkg", PackageOf({{"x", "first"}, {"x", "second"}, {"Y", "upper"}, {"y", "lower"}}));
  // The last record of an exact name, and else the last of the names a host cannot tell apart.
  EXPECT_EQ("second", RunTool({"cat", "p.pkg", "x"}).bytes);
  EXPECT_EQ("second", RunTool({"cat", "p.pkg", "X"}).bytes);
  EXPECT_EQ("upper", RunTool({"cat", "p.pkg", "Y"}).bytes);
  EXPECT_EQ("lower", RunTool({"cat", "p.pkg", "y"}).bytes);
}

TEST_F(ToolExactUpdateTest, CompactRemovesBytesAfterTheDirectory) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  const std::string sound = ReadFile("p.pkg");
  WriteFile("p.pkg", sound + std::string(105, '\x7f'));
  const ToolRun listed = RunTool({"list", "p.pkg"});
  EXPECT_TRUE(Contains(listed.out, "105 unused bytes")) << listed.out;
  const ToolRun run = RunTool({"compact", "p.pkg"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_TRUE(sound == ReadFile("p.pkg"));
}

TEST_F(ToolExactUpdateTest, CatFailsAndNamesADamagedDirectory) {
  // The second of two records says its name is 300 bytes long: only the first reads.
  const std::string packed = Compress("readable");
  const std::string directory = DirectoryRecordBytes("a.txt", 0, 16, 8, uint32_t(packed.size())) +
                                testing_support::Word32(300).substr(0, 2) + "b";
  WriteFile("p.pkg", HeaderBytes(100, 2, uint32_t(16 + packed.size()), uint32_t(directory.size())) +
                         packed + directory);
  const ToolRun run = RunTool({"cat", "p.pkg", "*"});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("readable", run.bytes);
  EXPECT_TRUE(Contains(run.err, "damaged directory: record 2 of 2")) << run.err;
}

#ifndef _WIN32
TEST_F(ToolExactUpdateTest, EditsThatCannotOpenThePackageGiveTheSystemsReason) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  ASSERT_EQ(0, mkfifo("fifo.pkg", 0600));
  WriteFile("plain", "a plain file");
  const struct {
    const char* package;
    const char* reason;
  } cases[] = {
      {"plain/p.pkg", "Not a directory"},
      {"fifo.pkg", "No such device"},  // a FIFO with no reader (ENXIO)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    for (const std::vector<std::string>& edit : std::vector<std::vector<std::string>>{
             {"delete", c.package, "x"}, {"compact", c.package}}) {
      const ToolRun run = RunTool(edit);
      EXPECT_EQ(1, run.exitCode);
      EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
      EXPECT_FALSE(Contains(run.err, "mounted")) << run.err;
    }
  }
}

TEST_F(ToolExactUpdateTest, AFileNameHoldingABackslashIsLeftOutWithItsTrueReason) {
  WriteFile("src/back\\slash", "a name no host can look up");
  const ToolRun run = RunTool({"create", "p.pkg", "src"});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_TRUE(Contains(run.err, "its name holds '\\'")) << run.err;
  EXPECT_FALSE(Contains(run.err, "no such file")) << run.err;
  EXPECT_FALSE(fs::exists("p.pkg"));
}
#endif

}  // namespace
