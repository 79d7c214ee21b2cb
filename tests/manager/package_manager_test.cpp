// The resource manager: name normalization, the existence test, mounting, the tree list, the
// constructors, destruction, and the mounting export through the core.
#include "manager/package_manager.h"
#include "frame/get_instance.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "manager_support.h"
#include "platform/platform.h"
#include "respack/respack.h"
#include "stream/stream.h"
#include "support/test_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using manager_support::IndexedContent;
using manager_support::IndexedReader;
using manager_support::IsHeld;
using manager_support::MountedPaths;
using manager_support::SingletonCleanup;
using testing_support::DirectoryRecordBytes;
using testing_support::HeaderBytes;
using testing_support::PackageBytes;
using testing_support::ScopedCurrentDirectory;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

class PackageManagerTest : public ::testing::Test {
 protected:
  std::string Package(const std::string& name, const std::vector<TestEntry>& entries) {
    const std::string path = dir_.File(name);
    WriteFile(path, PackageBytes(entries));
    return path;
  }

  // A path of exactly `length` characters inside the scratch folder.
  std::string PathOfLength(size_t length) const {
    const std::string folder = dir_.File("");
    return folder + std::string(length - folder.size(), 'p');
  }

  TempDir dir_;
};

// --- NormalizeEntryName ----------------------------------------------------------------------

TEST(NormalizeEntryNameTest, LowersAsciiLettersAndTurnsSlashesIntoBackslashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Data/A.TXT", "data\\a.txt"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},
      {"already\\lower", "already\\lower"},
      {"a/b\\c//d", "a\\b\\c\\\\d"},
      // Neighbours of the letter ranges stay as they are.
      {"@[`{", "@[`{"},
      {"0123456789 !#$%&'()+,-.;=~_", "0123456789 !#$%&'()+,-.;=~_"},
      // Bytes of 128 and above are copied unchanged, whatever letters they stand for.
      {"\xC4\xD6\xDC\xC9/\xE4", "\xC4\xD6\xDC\xC9\\\xE4"},
      {"\x80\xFF", "\x80\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.second, CPackageManager::NormalizeEntryName(c.first.c_str())) << c.first;
  }
}

// The key cutoff lies between 259 and 260 bytes. A 259-byte name comes back lowered, while 260
// bytes or more, and a null pointer, give the empty string rather than a shortened key.
TEST(NormalizeEntryNameTest, NamesOf260BytesOrMoreHaveNoKey) {
  EXPECT_EQ(std::string(259, 'a'),
            CPackageManager::NormalizeEntryName(std::string(259, 'A').c_str()));
  EXPECT_EQ("", CPackageManager::NormalizeEntryName(std::string(260, 'A').c_str()));
  EXPECT_EQ("", CPackageManager::NormalizeEntryName(std::string(5000, 'A').c_str()));
  EXPECT_EQ("", CPackageManager::NormalizeEntryName(nullptr));
}

// --- FileExists ------------------------------------------------------------------------------

TEST_F(PackageManagerTest, FileExistsAsksTheIndexAndTheDiskAsRequested) {
  // A null package path leaves nothing mounted and, as PackagePathConstructor checks, builds no
  // stream pools, so the package is mounted by hand.
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(
      Package("p.pkg", {{"Data/A.TXT", "packed"}, {"both.txt", "packed"}}).c_str()));
  // The disk side resolves relative paths against the current folder.
  TempDir work;
  // Two disk files: one only on disk, one also in the package, so that each source can be told
  // apart by the bit it answers to.
  WriteFile(work.File("ondisk.txt"), "disk");
  WriteFile(work.File("both.txt"), "disk");
  fs::create_directory(work.path() / "folder");
  // From here on, relative names such as "ondisk.txt" resolve inside `work`.
  ScopedCurrentDirectory inWork(work.path());

  // `where` selects sources: bit 1 asks the package index and bit 2 the disk. With 3, either
  // source is enough, as "ondisk.txt" and "data\\a.txt" both answer true. With 0 or 4, no source
  // is asked. 0xFF has both bits set, and its other bits do not get in the way.
  struct Case {
    const char* path;
    unsigned char where;
    bool exists;
  };
  // The index matches only whole normalized keys, so the prefixes "data" and "data\\a.tx" fail.
  // The disk side also accepts a folder and a wildcard that matches a file.
  const std::vector<Case> cases = {
      {"data\\a.txt", 1, true},   {"data\\a.txt", 2, false}, {"data\\a.txt", 3, true},
      {"data\\a.txt", 0, false},  {"DATA/a.Txt", 1, true},   {"Data/A.TXT", 2, false},
      {"ondisk.txt", 1, false},   {"ondisk.txt", 2, true},   {"ondisk.txt", 3, true},
      {"ondisk.txt", 0, false},   {"both.txt", 1, true},     {"both.txt", 2, true},
      {"both.txt", 3, true},      {"missing.txt", 3, false}, {"folder", 2, true},
      {"folder", 1, false},       {"*.txt", 2, true},        {"*.txt", 1, false},
      {"data", 1, false},         {"data\\a.tx", 1, false},  {"data\\a.txt", 4, false},
      {"data\\a.txt", 0xFF, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.exists, manager.FileExists(c.path, c.where)) << c.path << " where " << int(c.where);
  }
  // A null path answers false even when both sources are asked.
  EXPECT_FALSE(manager.FileExists(nullptr, 3));
}

// A 260-byte query must not be cut down to a 259-byte name that is indexed or on disk.
TEST_F(PackageManagerTest, FileExistsNeverTruncatesLongPaths) {
  const std::string name259(259, 'n');
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(Package("long.pkg", {{name259, "x"}}).c_str()));
  // A 259-byte name fits a key, so it is indexed and found.
  EXPECT_TRUE(manager.FileExists(name259.c_str(), 1));
  // The query matches the indexed key in its first 259 bytes, yet it is not found under either
  // source.
  EXPECT_FALSE(manager.FileExists((name259 + "n").c_str(), 1));
  EXPECT_FALSE(manager.FileExists((name259 + "n").c_str(), 3));

  // Both paths are the scratch folder padded with 'p', so `path259` is exactly `path260` minus its
  // last byte.
  const std::string path259 = PathOfLength(259);
  const std::string path260 = PathOfLength(260);
  WriteFile(path259, "x");
  EXPECT_TRUE(manager.FileExists(path259.c_str(), 2));
  std::error_code error;
  // With the 259-byte file gone, the only file the 260-byte query could find is itself. The false
  // results below therefore come from the length cutoff, not from a missing file.
  fs::remove(path259, error);
  WriteFile(path260, "x");
  EXPECT_FALSE(manager.FileExists(path260.c_str(), 2));
  // PathExists applies the same 260-byte cutoff to disk paths.
  EXPECT_FALSE(manager.PathExists(path260.c_str()));
}

// --- MountPackage ----------------------------------------------------------------------------

TEST_F(PackageManagerTest, MountIndexesEveryEntryUnderItsNormalizedName) {
  CPackageManager manager(nullptr);
  const std::string path =
      Package("p.pkg", {{"Data/A.TXT", "a"}, {"sub\\Deep\\B.bin", "bb"}, {"c", ""}});
  ASSERT_TRUE(manager.MountPackage(path.c_str()));
  // Three records give three keys, and the entry with empty content "c" is indexed too.
  ASSERT_EQ(3u, manager.Index().Size());
  EXPECT_EQ("a", IndexedContent(manager, "data\\a.txt"));
  EXPECT_EQ("bb", IndexedContent(manager, "sub\\deep\\b.bin"));
  EXPECT_EQ("", IndexedContent(manager, "c"));
  ASSERT_EQ(1u, manager.Packages().size());
  EXPECT_EQ(path, manager.Packages()[0].path);
  // Every index entry points at the reader of the single mounted package.
  for (const CNameIndex::Entry& entry : manager.Index())
    EXPECT_EQ(manager.Packages()[0].reader, entry.Location().reader);
}

TEST_F(PackageManagerTest, TheIndexCarriesTheRecordsWordsAndFlagsUnread) {
  // One record whose four words are flags 0xA5A5, offset 123, size 456 and packed size 789. The
  // mount copies them as they are and reads nothing at that offset.
  const std::string bytes =
      HeaderBytes(100, 1, 16, 0) + DirectoryRecordBytes("Name", 0xA5A5, 123, 456, 789);
  WriteFile(dir_.File("words.pkg"), bytes);
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(dir_.File("words.pkg").c_str()));
  // "Name" is filed under its normalized key "name".
  const EntryLocation* found = manager.Index().Find("name");
  ASSERT_NE(nullptr, found);
  const EntryLocation& location = *found;
  EXPECT_EQ(0xA5A5u, location.flags);
  EXPECT_EQ(123u, location.offset);
  EXPECT_EQ(456u, location.size);
  EXPECT_EQ(789u, location.packedSize);
}

TEST_F(PackageManagerTest, ALaterMountTakesOverSharedNames) {
  const std::string first = Package("first.pkg", {{"Shared.txt", "from first"}, {"only1", "1"}});
  const std::string second = Package("second.pkg", {{"shared.TXT", "from second"}, {"only2", "2"}});
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(first.c_str()));
  ASSERT_TRUE(manager.MountPackage(second.c_str()));
  // "Shared.txt" and "shared.TXT" normalize to the same key, so the index keeps three keys, not
  // four, and the second package owns the shared one.
  EXPECT_EQ("from second", IndexedContent(manager, "shared.txt"));
  EXPECT_EQ("1", IndexedContent(manager, "only1"));
  EXPECT_EQ("2", IndexedContent(manager, "only2"));
  EXPECT_EQ(3u, manager.Index().Size());
  // The first package stays mapped and listed.
  EXPECT_EQ((std::vector<std::string>{first, second}), MountedPaths(manager));
  EXPECT_EQ(manager.Packages()[1].reader, IndexedReader(manager, "shared.txt"));
  EXPECT_EQ(manager.Packages()[0].reader, IndexedReader(manager, "only1"));
  // The first package's file is still held, because "only1" is still served from it.
  EXPECT_TRUE(IsHeld(first));
}

TEST_F(PackageManagerTest, ALaterRecordOfOnePackageWinsOverAnEarlierOne) {
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(
      Package("p.pkg", {{"a/b.txt", "first"}, {"other", "o"}, {"A\\B.TXT", "second"}}).c_str()));
  // Within one package, records are indexed in order: "A\\B.TXT" normalizes to the same key as
  // "a/b.txt" and replaces it.
  EXPECT_EQ(2u, manager.Index().Size());
  EXPECT_EQ("second", IndexedContent(manager, "a\\b.txt"));
}

TEST_F(PackageManagerTest, NamesTooLongForAKeyAreNotIndexedNorCutShort) {
  // 259 'x' bytes plus 'y' make 260 bytes, one past the cutoff.
  const std::string name260 = std::string(259, 'x') + "y";
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(Package("p.pkg", {{name260, "long"}, {"short", "s"}}).c_str()));
  EXPECT_EQ(1u, manager.Index().Size());
  EXPECT_EQ("s", IndexedContent(manager, "short"));
  // Neither the full name nor its 259-byte prefix is a key, so the long name was skipped rather
  // than cut short.
  EXPECT_EQ("<not indexed>", IndexedContent(manager, std::string(259, 'x')));
}

// A stored name reads as a C string: its key ends at its first zero byte. A name that begins with
// one has no key, while an empty name is indexed under the empty key.
TEST_F(PackageManagerTest, NamesWithZeroBytesAreKeyedUpToTheFirst) {
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(Package("p.pkg", {{std::string("Ab\0cd", 5), "ab"},
                                                     {std::string("\0hidden", 7), "hidden"},
                                                     {"", "empty"}})
                                       .c_str()));
  // Two keys: "ab" from "Ab\0cd" and the empty key. The record that starts with a zero byte is
  // dropped.
  EXPECT_EQ(2u, manager.Index().Size());
  EXPECT_EQ("ab", IndexedContent(manager, "ab"));
  EXPECT_EQ("empty", IndexedContent(manager, ""));
  // A lookup with the zero byte kept does not match, because the key stops at "ab".
  EXPECT_EQ("<not indexed>", IndexedContent(manager, std::string("ab\0cd", 5)));
  // FileExists normalizes its query, so "AB" finds "ab".
  EXPECT_TRUE(manager.FileExists("AB", 1));
}

// A record whose packed bytes run on into the directory is indexed but not served, as one whose
// bytes lie past the end of the file; the package's other entries are served. Its zlib stream ends
// where it should, so only the bounds keep the entry from inflating.
TEST_F(PackageManagerTest, AnEntryWhosePackedBytesReachIntoTheDirectoryIsNotServed) {
  // The plain lengths are 13 and 12 bytes; the records below give these as their sizes.
  const std::string first = testing_support::Compress("first content");
  const std::string last = testing_support::Compress("last content");
  // Data starts at byte 16, where the first record's offset points, and ends after both compressed
  // streams.
  const uint32_t dataEnd = uint32_t(16 + first.size() + last.size());
  const std::string directory =
      DirectoryRecordBytes("First", 0, 16, 13, uint32_t(first.size())) +
      DirectoryRecordBytes("Last", 0, uint32_t(16 + first.size()), 12, uint32_t(last.size() + 4));
  const std::string path = dir_.File("reach.pkg");
  WriteFile(path,
            HeaderBytes(100, 2, dataEnd, uint32_t(directory.size())) + first + last + directory);
  // A non-null path makes the constructor mount the package and then fill its stream pools.
  CPackageManager manager(path.c_str());  // mounts it, then fills the stream pools
  ASSERT_EQ(1u, manager.Packages().size());
  EXPECT_EQ(2u, manager.Index().Size());
  EXPECT_EQ("first content", IndexedContent(manager, "first"));
  EXPECT_EQ("<does not inflate>", IndexedContent(manager, "last"));
  // OpenFromPackage gives no stream for the out-of-bounds entry, but a case-insensitive name still
  // opens the sound one.
  EXPECT_EQ(nullptr, manager.OpenFromPackage("last", OPEN_READ));
  CStream* stream = manager.OpenFromPackage("FIRST", OPEN_READ);
  ASSERT_NE(nullptr, stream);
  stream->Close();
}

// A count far beyond what the directory holds mounts the records that are there.
TEST_F(PackageManagerTest, ADamagedEntryCountMountsTheRecordsPresent) {
  const std::string path = dir_.File("count.pkg");
  // The second header word claims 0x7FFFFFFF records, but only two follow.
  WriteFile(path, HeaderBytes(100, 0x7FFFFFFF, 16, 0) + DirectoryRecordBytes("One", 0, 1, 2, 3) +
                      DirectoryRecordBytes("two", 0, 4, 5, 6));
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(path.c_str()));
  EXPECT_EQ(2u, manager.Index().Size());
  ASSERT_NE(nullptr, manager.IndexedLocation("one"));
  // "TWO" normalizes to "two", whose record has size 5.
  EXPECT_EQ(5u, manager.IndexedLocation("TWO")->size);
}

// A record cut off inside its four words has no words of its own to index: the mount indexes the
// records before it and leaves it out, rather than filing its name under stale words.
TEST_F(PackageManagerTest, ARecordCutInsideItsWordsIsNotIndexed) {
  const std::string path = dir_.File("cut.pkg");
  const std::string second = DirectoryRecordBytes("second", 0, 4, 5, 6);
  // Two bytes are cut from the end of the second record, so its last word is incomplete, although
  // the header still counts two records.
  WriteFile(path, HeaderBytes(100, 2, 16, 0) + DirectoryRecordBytes("first", 0, 1, 2, 3) +
                      second.substr(0, second.size() - 2));
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(path.c_str()));
  EXPECT_EQ(1u, manager.Index().Size());
  ASSERT_NE(nullptr, manager.IndexedLocation("FIRST"));
  EXPECT_EQ(nullptr, manager.IndexedLocation("second"));
}

// A failed mount says why, with the system's reason where the system gave one.
TEST_F(PackageManagerTest, AFailedMountAnswersWhy) {
  CPackageManager manager(nullptr);
  const respack::Status missing = manager.MountPackage(dir_.File("missing.pkg").c_str());
  // A missing file reports kCannotOpen together with the system's ENOENT.
  EXPECT_EQ(respack::StatusCode::kCannotOpen, missing.code());
  EXPECT_EQ(ENOENT, missing.osError());
  // A 260-character path is turned away as too long, whatever lies on disk.
  EXPECT_EQ(respack::StatusCode::kNameTooLong,
            manager.MountPackage(std::string(260, 'p').c_str()).code());
  EXPECT_EQ(respack::StatusCode::kInvalidArgument, manager.MountPackage(nullptr).code());

  respack::Status mounted;
  // This constructor overload reports its mount result through `mounted`. The next construction
  // overwrites it with a success.
  CPackageManager single(dir_.File("missing.pkg").c_str(), mounted);
  EXPECT_EQ(ENOENT, mounted.osError());
  CPackageManager present(Package("here.pkg", {{"x", "1"}}).c_str(), mounted);
  EXPECT_TRUE(mounted.ok()) << mounted.Message();
}

TEST_F(PackageManagerTest, EveryMountResetsTheTreeListToOneRoot) {
  CPackageManager manager(nullptr);
  // A fresh manager has an empty tree list.
  EXPECT_EQ(0, manager.Tree().count);
  EXPECT_TRUE(manager.Tree().records.empty());

  // Whatever the authoring tools left in the list.
  TreeRecord leftover = {};
  std::strcpy(leftover.name, "leftover");
  leftover.parentIndex = -1;
  // Five records that the mount must discard, with count and base index set to match them.
  manager.Tree().records.assign(5, leftover);
  manager.Tree().count = 5;
  manager.Tree().baseIndex = 3;

  // A failed mount leaves the list alone.
  EXPECT_FALSE(manager.MountPackage(dir_.File("missing.pkg").c_str()));
  EXPECT_EQ(5, manager.Tree().count);
  EXPECT_EQ(5u, manager.Tree().records.size());

  // A package with no entries resets the list just as one with entries does.
  for (const std::string& path : {Package("a.pkg", {{"x", "1"}}), Package("empty.pkg", {})}) {
    ASSERT_TRUE(manager.MountPackage(path.c_str()));
    ASSERT_EQ(1u, manager.Tree().records.size()) << path;
    EXPECT_STREQ("Root", manager.Tree().records[0].name);
    // The single "Root" record has parent index 0 in each case, unlike the -1 of the leftovers.
    EXPECT_EQ(0, manager.Tree().records[0].parentIndex);
    EXPECT_EQ(1, manager.Tree().count);
    EXPECT_EQ(0, manager.Tree().baseIndex);
    // Spoiling the count after each pass makes the second pass show that the reset happens again,
    // not that a value carried over.
    manager.Tree().count = 7;
  }
}

TEST_F(PackageManagerTest, PackagesWithoutEntriesMountWithNoNames) {
  // Three files with no indexable names: a package with no entries, ten bytes of text, and a
  // header with count -1. The record after that header is never read.
  const std::string empty = Package("empty.pkg", {});
  const std::string shortFile = dir_.File("short.pkg");
  WriteFile(shortFile, "0123456789");
  const std::string negative = dir_.File("negative.pkg");
  WriteFile(negative, HeaderBytes(100, -1, 16, 0) + DirectoryRecordBytes("hidden", 0, 0, 0, 0));
  CPackageManager manager(nullptr);
  for (const std::string& path : {empty, shortFile, negative}) {
    EXPECT_TRUE(manager.MountPackage(path.c_str())) << path;
  }
  // All three count as mounted and are listed in order, yet no name is indexed.
  EXPECT_TRUE(manager.Index().Empty());
  EXPECT_EQ((std::vector<std::string>{empty, shortFile, negative}), MountedPaths(manager));
}

TEST_F(PackageManagerTest, AFailedMountChangesNothing) {
  const std::string good = Package("good.pkg", {{"name", "content"}});
  const std::string zero = dir_.File("zero.pkg");
  WriteFile(zero, "");
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(good.c_str()));
  for (const std::string& path :
       {dir_.File("missing.pkg"), zero, dir_.path().string(), dir_.File("*.pkg")}) {
    EXPECT_FALSE(manager.MountPackage(path.c_str())) << path;
  }
  EXPECT_FALSE(manager.MountPackage(nullptr));
  EXPECT_EQ(std::vector<std::string>{good}, MountedPaths(manager));
  EXPECT_EQ(1u, manager.Index().Size());
  // The zero-length file is not held after its failed mount.
  EXPECT_FALSE(IsHeld(zero));
}

TEST_F(PackageManagerTest, PackagePathsOf260BytesOrMoreAreRejected) {
  const std::string path259 = PathOfLength(259);
  const std::string path260 = PathOfLength(260);
  WriteFile(path259, PackageBytes({{"fits", "1"}}));
  WriteFile(path260, PackageBytes({{"too long", "2"}}));
  CPackageManager manager(nullptr);
  // The 259-character path mounts, and the 260-character one is refused before any of its entries
  // is indexed.
  EXPECT_TRUE(manager.MountPackage(path259.c_str()));
  EXPECT_FALSE(manager.MountPackage(path260.c_str()));
  EXPECT_EQ(std::vector<std::string>{path259}, MountedPaths(manager));
  EXPECT_EQ("<not indexed>", IndexedContent(manager, "too long"));
}

// The mapping carries no name, so same-named packages in different folders are mounted together,
// each with its own bytes.
TEST_F(PackageManagerTest, SameNamedPackagesInDifferentFoldersMountTogether) {
  const std::string first = Package("one/res.pkg", {{"a", "from one"}, {"shared", "one"}});
  const std::string second = Package("two/res.pkg", {{"b", "from two"}, {"shared", "two"}});
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(first.c_str()));
  ASSERT_TRUE(manager.MountPackage(second.c_str()));
  // Each package keeps its own bytes, and the later mount owns the key they share.
  EXPECT_EQ("from one", IndexedContent(manager, "a"));
  EXPECT_EQ("from two", IndexedContent(manager, "b"));
  EXPECT_EQ("two", IndexedContent(manager, "shared"));
}

// --- Constructors and destruction ------------------------------------------------------------

void ExpectFullPools(const CPackageManager& manager) {
  // A constructor given a non-null path fills both pools with kStreamPoolSize non-null streams,
  // whether or not the mount succeeds.
  ASSERT_EQ(size_t(kStreamPoolSize), manager.DiskPool().size());
  ASSERT_EQ(size_t(kStreamPoolSize), manager.MemoryPool().size());
  for (size_t i = 0; i < size_t(kStreamPoolSize); ++i) {
    EXPECT_NE(nullptr, manager.DiskPool()[i]);
    EXPECT_NE(nullptr, manager.MemoryPool()[i]);
  }
}

TEST_F(PackageManagerTest, PackagePathConstructor) {
  {
    CPackageManager manager(nullptr);
    // Construction registers the manager as the instance, even with no path.
    EXPECT_EQ(&manager, CPackageManager::Instance());
    EXPECT_TRUE(manager.DiskPool().empty());
    EXPECT_TRUE(manager.MemoryPool().empty());
    EXPECT_TRUE(manager.Packages().empty());
    EXPECT_STREQ("", manager.ConfigDirectory());
    EXPECT_STREQ("", manager.ConfigFileName());
  }
  // Destruction clears the instance.
  EXPECT_EQ(nullptr, CPackageManager::Instance());
  {
    // A missing package mounts nothing, yet the pools are still filled.
    CPackageManager manager(dir_.File("missing.pkg").c_str());
    EXPECT_TRUE(manager.Packages().empty());
    ExpectFullPools(manager);
  }
  {
    // A wildcard passes the existence test; the mount of the literal path then fails.
    Package("a.pkg", {{"x", "1"}});
    CPackageManager manager(dir_.File("*.pkg").c_str());
    EXPECT_TRUE(manager.Packages().empty());
    ExpectFullPools(manager);
  }
  {
    const std::string path = Package("p.pkg", {{"Name", "content"}});
    CPackageManager manager(path.c_str());
    EXPECT_EQ(std::vector<std::string>{path}, MountedPaths(manager));
    EXPECT_EQ("content", IndexedContent(manager, "name"));
    ExpectFullPools(manager);
    // The path constructor leaves the config directory empty.
    EXPECT_STREQ("", manager.ConfigDirectory());
  }
  EXPECT_EQ(nullptr, CPackageManager::Instance());
}

TEST_F(PackageManagerTest, DestructionUnmapsEveryPackage) {
  const std::string first = Package("first.pkg", {{"a", "1"}});
  const std::string second = Package("second.pkg", {{"b", "2"}});
  const std::string empty = Package("empty.pkg", {});
  {
    CPackageManager manager(first.c_str());
    // "second" is mounted twice; a repeated path is accepted.
    for (const std::string& path : {second, empty, second}) {
      ASSERT_TRUE(manager.MountPackage(path.c_str()));
    }
    // Each file stays held while the manager lives.
    for (const std::string& path : {first, second, empty}) EXPECT_TRUE(IsHeld(path)) << path;
  }
  EXPECT_EQ(nullptr, CPackageManager::Instance());
  for (const std::string& path : {first, second, empty}) {
    EXPECT_FALSE(IsHeld(path)) << path;
    // Once the manager is gone, no file is held and each one can be removed.
    EXPECT_TRUE(platform::RemoveFile(path.c_str()).ok()) << path;
  }
}

// --- GetInstance and AddPackage --------------------------------------------------------------

TEST_F(PackageManagerTest, AddPackageMountsThroughTheSingleton) {
  SingletonCleanup cleanup;
  // Built on the heap and left to `cleanup`. GetInstance returns this existing manager instead of
  // making one.
  auto* manager = new CPackageManager(nullptr);
  ASSERT_EQ(manager, GetInstance());
  const std::string path = Package("p.pkg", {{"Item", "first"}});

  // AddPackage answers 0 on failure and 1 on success; these failures leave no trace in the list or
  // the index.
  EXPECT_EQ(0, AddPackage(nullptr));
  EXPECT_EQ(0, AddPackage(dir_.File("missing.pkg").c_str()));
  EXPECT_TRUE(manager->Packages().empty());
  EXPECT_TRUE(manager->Index().Empty());

  EXPECT_EQ(1, AddPackage(path.c_str()));
  EXPECT_EQ(1, AddPackage(path.c_str()));
  // Mounting the same path twice lists it twice, and the later copy owns "item".
  ASSERT_EQ((std::vector<std::string>{path, path}), MountedPaths(*manager));
  EXPECT_EQ(manager->Packages()[1].reader, IndexedReader(*manager, "item"));
  EXPECT_EQ("first", IndexedContent(*manager, "item"));
  EXPECT_EQ(manager, CPackageManager::Instance());
}

TEST_F(PackageManagerTest, GetInstanceMakesTheManagerWhenThereIsNone) {
  SingletonCleanup cleanup;
  ASSERT_EQ(nullptr, CPackageManager::Instance());
  CPackageManager* manager = GetInstance();
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(manager, CPackageManager::Instance());
  EXPECT_EQ(manager, GetInstance());
  // A manager made by GetInstance fills its pools as the path constructor does.
  ExpectFullPools(*manager);
  // The default configuration: package.cfg in the executable's folder.
  char folder[kPathBufferSize];
  ASSERT_TRUE(GetModuleDirectory(folder));
  EXPECT_STREQ(folder, manager->ConfigDirectory());
  // Its config is "package.cfg" in the folder GetModuleDirectory reports.
  EXPECT_STREQ("package.cfg", manager->ConfigFileName());
}

TEST_F(PackageManagerTest, AddPackageWithNoManagerMakesOne) {
  SingletonCleanup cleanup;
  ASSERT_EQ(nullptr, CPackageManager::Instance());
  // With no instance, AddPackage makes the manager first and then mounts into it.
  EXPECT_EQ(1, AddPackage(Package("p.pkg", {{"x", "y"}}).c_str()));
  ASSERT_NE(nullptr, CPackageManager::Instance());
  EXPECT_EQ("y", IndexedContent(*CPackageManager::Instance(), "x"));
}

}  // namespace
