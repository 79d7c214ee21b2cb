// The package editor: adding and deleting entries in place, checked against the format's own
// layout and by mounting the result.
#include "authoring/package_editor.h"
#include "authoring/package_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "authoring/package_builder.h"
#include "authoring_test_support.h"
#include "manager/package_manager.h"
#include "platform/platform.h"
#include "support/fault_file_system.h"
#include "support/testing_support.h"

using namespace respack;

using authoring_test::ExpectManagerServes;
using authoring_test::FileSizeLimit;
using authoring_test::ReadPackage;
using respack::Status;
using respack::StatusCode;
using testing_support::Compress;
using testing_support::DebugCapture;
using testing_support::FaultFileSystem;
using testing_support::HeaderBytes;
using testing_support::Incompressible;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

namespace {

using Entries = std::vector<TestEntry>;
using Messages = std::vector<std::string>;

// Names the instances of a table by its cases' labels.
template <class Case>
std::string LabelOf(const ::testing::TestParamInfo<Case>& param) {
  // gtest accepts only names made of letters, digits and underscores that are unique within the
  // suite, so every label in the tables below is written that way.
  return param.param.label;
}

// The size on disk. The size checks below compare it with sums taken from the header and from the
// packed lengths.
uint64_t FileSize(const std::string& path) {
  return std::filesystem::file_size(path);
}

// The packed length the tests expect, taken from the test support's own packer. The exact size
// checks hold only if the editor packs content to the same length at its default level.
uint32_t PackedSize(const std::string& content) {
  return uint32_t(Compress(content).size());
}

// The bytes one directory record takes: 18 fixed bytes plus the name. For example, "kept" takes 22
// and "removed" takes 25.
uint32_t RecordSize(const std::string& name) {
  return uint32_t(18 + name.size());
}

// --- Adding ---------------------------------------------------------------------------------

struct AddCase {
  const char* label;
  std::string entryName;
  // Whether entryName is absent from the package, so that the add appends a record instead of
  // repointing an existing one.
  bool isNew;
};
void PrintTo(const AddCase& c, std::ostream* os) {
  *os << c.label;
}

class AddPkgFileToolTest : public ::testing::TestWithParam<AddCase> {};

// A new name grows the file by its packed bytes and one record. An existing name grows it by the
// packed bytes only: the record is repointed at the new bytes and the old bytes stay behind in the
// data region.
TEST_P(AddPkgFileToolTest, AddsOrReplacesInPlace) {
  const AddCase& c = GetParam();
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  const Entries before = {{"a\\one.txt", "1111"}, {"b.txt", "two two"}};
  WriteFile(package, PackageBytes(before));
  const std::string content = "fresh content for " + c.entryName;
  WriteFile(dir.File("source.txt"), content);
  const uint64_t sizeBefore = FileSize(package);
  // This is where the data region ends before the edit. The added or replaced entry's packed bytes
  // are expected to start exactly here, with the directory rewritten after them.
  const uint32_t dataEndBefore = ReadPackage(package).header.directoryOffset;

  CPackageManager manager(nullptr);
  DebugCapture capture;
  ASSERT_TRUE(AddPkgFile_Tool(package.c_str(), dir.File("source.txt").c_str(), c.entryName.c_str(),
                              manager));
  // A successful add writes nothing to the debug channel.
  EXPECT_TRUE(capture.messages().empty());

  const uint32_t packed = PackedSize(content);
  Entries after = before;
  if (c.isNew) {
    after.push_back({c.entryName, content});
    EXPECT_EQ(sizeBefore + packed + RecordSize(c.entryName), FileSize(package));
  } else {
    // A replaced entry keeps its place in the directory; only its content changes.
    for (TestEntry& entry : after) {
      if (entry.name == c.entryName) entry.content = content;
    }
    EXPECT_EQ(sizeBefore + packed, FileSize(package));
  }
  const auto back = ReadPackage(package);
  EXPECT_EQ(int32_t(after.size()), back.header.entryCount);
  ASSERT_EQ(after.size(), back.entries.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].name, back.entries[i].name);
    EXPECT_EQ(after[i].content, back.entries[i].content);
    if (after[i].name == c.entryName) {
      // A new entry and a replaced one both point at the old end of the data. So a replaced
      // "a\one.txt" no longer starts at offset 16.
      EXPECT_EQ(dataEndBefore, back.directory[i].offset);
    }
  }
  // Beyond the parsed bytes, a manager mounting the result must serve every entry with its
  // content.
  ExpectManagerServes(package, after);
}

// "LongerThanAnExistingName" starts with the whole of "a\one.txt". It must still be added as a new
// entry and not be taken for that one.
INSTANTIATE_TEST_SUITE_P(Names, AddPkgFileToolTest,
                         ::testing::Values(AddCase{"NewName", "c\\new.txt", true},
                                           AddCase{"ExistingFirst", "a\\one.txt", false},
                                           AddCase{"ExistingLast", "b.txt", false},
                                           AddCase{"LongerThanAnExistingName", "a\\one.txt.bak",
                                                   true}),
                         LabelOf<AddCase>);

// --- Deleting -------------------------------------------------------------------------------

struct DeleteCase {
  const char* label;
  Entries entries;
  std::string name;
};
void PrintTo(const DeleteCase& c, std::ostream* os) {
  *os << c.label;
}

class DelPkgFileToolTest : public ::testing::TestWithParam<DeleteCase> {};

// The package must shrink by exactly the removed packed bytes and record. Its bytes must equal a
// fresh PackageBytes of what remains, so everything after the gap has moved down and no hole is
// left.
TEST_P(DelPkgFileToolTest, RemovesTheEntryAndItsBytes) {
  const DeleteCase& c = GetParam();
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  WriteFile(package, PackageBytes(c.entries));
  const auto before = ReadPackage(package);

  Entries remaining;
  std::string removedContent;
  for (const TestEntry& entry : c.entries) {
    if (entry.name == c.name) {
      removedContent = entry.content;
    } else {
      remaining.push_back(entry);
    }
  }

  CPackageManager manager(nullptr);
  DebugCapture capture;
  ASSERT_TRUE(DelPkgFile_Tool(package.c_str(), c.name.c_str(), manager, capture));
  EXPECT_TRUE(capture.messages().empty());

  // The old file ends at directoryOffset + directorySize. For example, deleting the only entry
  // leaves 16 bytes, the header alone.
  EXPECT_EQ(FileSize(dir.File("p.pkg")),
            uint64_t(before.header.directoryOffset + before.header.directorySize) -
                PackedSize(removedContent) - RecordSize(c.name));
  if (remaining.empty()) {
    // No directory is written; its size keeps the value it had.
    EXPECT_EQ(HeaderBytes(100, 0, 16, before.header.directorySize), ReadFile(package));
  } else {
    EXPECT_EQ(PackageBytes(remaining), ReadFile(package));
  }
  ExpectManagerServes(package, remaining);
}

// The three entries let the tests delete at the start, in the middle and at the end of the data
// region.
const Entries kThree = {
    {"A", "the first entry, A"}, {"B", std::string(3000, 'b')}, {"C", "and C at the end"}};

INSTANTIATE_TEST_SUITE_P(
    Positions, DelPkgFileToolTest,
    ::testing::Values(DeleteCase{"First", kThree, "A"}, DeleteCase{"Middle", kThree, "B"},
                      DeleteCase{"Last", kThree, "C"},
                      DeleteCase{"Only", {{"only\\entry.txt", "the only one"}}, "only\\entry.txt"}),
    LabelOf<DeleteCase>);

// Everything after the removed bytes moves through a 1000-byte buffer, each full chunk committed
// before the next is read unless the editor is told not to; tails around and at whole multiples
// of it.
class DeleteTailTest : public ::testing::TestWithParam<uint32_t> {};

// The parameter is the tail's length: just under, at and just over whole multiples of the
// 1000-byte buffer.
TEST_P(DeleteTailTest, TailOfExactLengthMovesDownWhole) {
  const uint32_t tail = GetParam();
  const std::string removedName = "removed";
  const std::string keptName = "kept";
  const std::string removedContent = Incompressible(700, 3);
  // The tail is the kept entry's packed bytes and the old directory of both records.
  const uint32_t directory = RecordSize(removedName) + RecordSize(keptName);
  std::string kept;
  // The loop tries up to 31 lengths of incompressible content, looking for one whose packed size
  // plus the 47 directory bytes equals tail exactly. Content that does not shrink packs to more
  // than its length, so the search runs at and below tail - directory. The unsigned lower bound
  // cannot wrap, because every tail here exceeds 77.
  for (size_t length = tail - directory - 30; length <= tail - directory; ++length) {
    const std::string candidate = Incompressible(length, 4);
    if (PackedSize(candidate) + directory == tail) {
      kept = candidate;
      break;
    }
  }
  ASSERT_FALSE(kept.empty()) << "no content packs to the wanted tail";

  TempDir dir;
  const std::string package = dir.File("p.pkg");
  WriteFile(package, PackageBytes({{removedName, removedContent}, {keptName, kept}}));
  const uint64_t sizeBefore = FileSize(package);
  const auto before = ReadPackage(package);
  // The removed entry comes first. Everything from the kept entry's offset to the end of the file
  // is therefore the tail that has to move down.
  ASSERT_EQ(tail, sizeBefore - before.directory[1].offset);
  // This gives two identical copies: one for the editor with chunk commits turned off and one for
  // the tool. Each is compared with the in-place result.
  const std::string copy = dir.File("copy.pkg");
  WriteFile(copy, ReadFile(package));
  const std::string throughTool = dir.File("tool.pkg");
  WriteFile(throughTool, ReadFile(package));
  FaultFileSystem syncs(platform::FileOperation::kSync, 0);  // counts commits, fails none
  {
    // The editor in place, as it edits a live package.
    CPackage editor(syncs);
    // The calls run in the order Open, DeleteEntry, Save. The syncs counted below include the
    // chunk commits made while the tail moves, plus Save's one.
    ASSERT_TRUE(editor.Open(package.c_str()));
    ASSERT_TRUE(editor.DeleteEntry(removedName.c_str()));
    ASSERT_TRUE(editor.Save());
  }
  // One commit per full chunk of the tail, and Save's own.
  EXPECT_EQ(int(tail / 1000) + 1, syncs.Count());
  // The tool's edit session gives the same package byte for byte.
  CPackageManager manager(nullptr);
  // The tool is given no file system here and must produce the same bytes as the editor working in
  // place.
  ASSERT_TRUE(DelPkgFile_Tool(throughTool.c_str(), removedName.c_str(), manager));
  EXPECT_EQ(ReadFile(package), ReadFile(throughTool));

  EXPECT_EQ(sizeBefore - PackedSize(removedContent) - RecordSize(removedName), FileSize(package));
  const auto after = ReadPackage(package);
  ASSERT_EQ(1u, after.directory.size());
  // The kept entry now starts right after the 16-byte header.
  EXPECT_EQ(16u, after.directory[0].offset);
  EXPECT_EQ(kept, after.entries[0].content);
  EXPECT_EQ(PackageBytes({{keptName, kept}}), ReadFile(package));

  // Without the chunk commits the result is the same, byte for byte, and only Save commits.
  FaultFileSystem copySyncs(platform::FileOperation::kSync, 0);
  CPackage editor(copySyncs);
  // Chunk commits are turned off before Open. The expected count of 1 shows that only Save's sync
  // is left.
  editor.SetCommitMovedChunks(false);
  ASSERT_TRUE(editor.Open(copy.c_str()));
  ASSERT_TRUE(editor.DeleteEntry(removedName.c_str()));
  ASSERT_TRUE(editor.Save());
  EXPECT_EQ(1, copySyncs.Count());
  EXPECT_EQ(ReadFile(package), ReadFile(copy));
}

INSTANTIATE_TEST_SUITE_P(Lengths, DeleteTailTest,
                         ::testing::Values(999u, 1000u, 1001u, 2000u, 2500u));

// After a replacement the replaced entry's new bytes lie after entries that follow it in the
// directory; deleting any entry must keep every other record on its own bytes.
class DeleteAfterReplaceTest : public ::testing::TestWithParam<std::string> {};

// Replacing A with 1500 bytes that do not compress puts A's new bytes after C's while A's record
// stays first. The directory order then no longer follows the data order.
TEST_P(DeleteAfterReplaceTest, EveryRemainingEntryStaysIntact) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  WriteFile(package, PackageBytes(kThree));
  CPackageManager manager(nullptr);
  const std::string newA = Incompressible(1500, 5);
  WriteFile(dir.File("a.new"), newA);
  ASSERT_TRUE(AddPkgFile_Tool(package.c_str(), dir.File("a.new").c_str(), "A", manager));
  const uint64_t sizeBefore = FileSize(package);

  const std::string& name = GetParam();
  ASSERT_TRUE(DelPkgFile_Tool(package.c_str(), name.c_str(), manager));

  Entries remaining;
  std::string removedContent;
  // Each entry is copied by value so that A's content can be swapped for newA without touching
  // kThree.
  for (TestEntry entry : kThree) {
    if (entry.name == "A") entry.content = newA;
    if (entry.name == name) {
      removedContent = entry.content;
    } else {
      remaining.push_back(entry);
    }
  }
  // Only the removed entry's current packed bytes and record come out. For example, deleting A
  // takes PackedSize(newA) and 19 bytes. The bytes A held before the replacement are not counted,
  // so they stay in the file.
  EXPECT_EQ(sizeBefore - PackedSize(removedContent) - RecordSize(name), FileSize(package));
  const auto back = ReadPackage(package);
  ASSERT_EQ(remaining.size(), back.entries.size());
  for (size_t i = 0; i < remaining.size(); ++i) {
    EXPECT_EQ(remaining[i].name, back.entries[i].name);
    EXPECT_EQ(remaining[i].content, back.entries[i].content) << remaining[i].name;
  }
  ExpectManagerServes(package, remaining);
}

INSTANTIATE_TEST_SUITE_P(Names, DeleteAfterReplaceTest, ::testing::Values("A", "B", "C"));

// Packages whose records share a name or share packed bytes, built byte by byte.
struct SharedRecord {
  std::string name;
  size_t blob;  // which packed blob the record points at
};
struct SharedCase {
  const char* label;
  std::vector<std::string> blobs;  // contents, packed in this order
  std::vector<SharedRecord> records;
  const char* deleted;
  Entries remaining;  // the package afterwards, exactly as PackageBytes lays it out
};

// The blobs are laid one after another from offset 16, with each offset noted. Then one record per
// SharedRecord is written, pointing at its blob with the blob's plain and packed sizes. Several
// records may share a blob or carry names that match as one.
std::string PackageWithSharedRecords(const SharedCase& c) {
  std::string data;
  std::vector<uint32_t> offsets;
  for (const std::string& blob : c.blobs) {
    offsets.push_back(uint32_t(16 + data.size()));
    data += Compress(blob);
  }
  std::string directory;
  for (const SharedRecord& record : c.records) {
    directory += testing_support::DirectoryRecordBytes(
        record.name, 0, offsets[record.blob], uint32_t(c.blobs[record.blob].size()),
        uint32_t(Compress(c.blobs[record.blob]).size()));
  }
  // The directory starts right after the last blob. The entry count is the number of records, not
  // of blobs.
  return HeaderBytes(100, int32_t(c.records.size()), uint32_t(16 + data.size()),
                     uint32_t(directory.size())) +
         data + directory;
}

void PrintTo(const SharedCase& c, std::ostream* os) {
  *os << c.label;
}

class SharedRecordDeleteTest : public ::testing::TestWithParam<SharedCase> {};

// Deleting a name removes every record that matches it. Packed bytes go only when no surviving
// record points at them. The result must equal a fresh layout of what remains, so the surviving
// blobs are packed down from offset 16.
TEST_P(SharedRecordDeleteTest, EveryRecordOfTheNameGoesAndSharedBytesStay) {
  const SharedCase& c = GetParam();
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  WriteFile(package, PackageWithSharedRecords(c));
  CPackageManager manager(nullptr);
  ASSERT_TRUE(DelPkgFile_Tool(package.c_str(), c.deleted, manager));
  EXPECT_EQ(PackageBytes(c.remaining), ReadFile(package));
  ExpectManagerServes(package, c.remaining);
}

const std::string kBlob0 = "the bytes of blob zero";
const std::string kBlob1 = std::string(1500, '1');
const std::string kBlob2 = "blob two, last";

// In NamesMatchAsTheLibraryLooksThemUp, "SETS/X" removes both "Sets\X" and "sets/x", so neither
// case nor slash direction tells names apart. In SharedAndShadowed, deleting "a" drops both A
// records and blob 1, while blob 0 stays for B and blob 2 for C.
INSTANTIATE_TEST_SUITE_P(Cases, SharedRecordDeleteTest,
                         ::testing::Values(SharedCase{"LaterRecordOfTheSameNameGoesToo",
                                                      {kBlob0, kBlob1, kBlob2},
                                                      {{"A", 0}, {"B", 1}, {"A", 2}},
                                                      "A",
                                                      {{"B", kBlob1}}},
                                           SharedCase{"NamesMatchAsTheLibraryLooksThemUp",
                                                      {kBlob0, kBlob1, kBlob2},
                                                      {{"Sets\\X", 0}, {"sets/x", 1}, {"C", 2}},
                                                      "SETS/X",
                                                      {{"C", kBlob2}}},
                                           SharedCase{"BytesAnotherRecordSharesStay",
                                                      {kBlob0, kBlob1},
                                                      {{"A", 0}, {"B", 0}, {"C", 1}},
                                                      "A",
                                                      {{"B", kBlob0}, {"C", kBlob1}}},
                                           SharedCase{"BytesSharedOnlyByRemovedRecordsGo",
                                                      {kBlob0, kBlob1},
                                                      {{"A", 0}, {"a", 0}, {"C", 1}},
                                                      "A",
                                                      {{"C", kBlob1}}},
                                           SharedCase{"SharedAndShadowed",
                                                      {kBlob0, kBlob1, kBlob2},
                                                      {{"A", 0}, {"B", 0}, {"C", 2}, {"A", 1}},
                                                      "a",
                                                      {{"B", kBlob0}, {"C", kBlob2}}}),
                         [](const ::testing::TestParamInfo<SharedCase>& param) {
                           return std::string(param.param.label);
                         });

// Deleting "b" removes the stored "B", leaving exactly A and C laid out afresh.
TEST(DelPkgFileToolTest, TheNameIsMatchedAsTheLibraryMatchesIt) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  WriteFile(package, PackageBytes(kThree));
  CPackageManager manager(nullptr);
  ASSERT_TRUE(DelPkgFile_Tool(package.c_str(), "b", manager));
  EXPECT_EQ(PackageBytes({kThree[0], kThree[2]}), ReadFile(package));
}

TEST(DelPkgFileToolTest, NameNotHeldChangesNothing) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  const std::string bytes = PackageBytes(kThree);
  WriteFile(package, bytes);
  CPackageManager manager(nullptr);
  authoring_test::WriteTree(dir.File("src"), {{"B", "x"}});
  // A second package built from a one-entry folder fills the manager's tree. A failed delete that
  // changed the tree would show against this snapshot.
  ASSERT_TRUE(MakePkgTree_Tool(dir.File("other.pkg").c_str(), dir.File("src").c_str(), manager));
  const auto tree = authoring_test::TreeContents(manager.Tree());

  DebugCapture capture;
  // These are near misses: a longer name, the empty name, a trailing backslash and a doubled
  // letter. None of them matches A, B or C.
  for (const char* name : {"AB", "", "A\\", "BB", "B\\"}) {
    EXPECT_FALSE(DelPkgFile_Tool(package.c_str(), name, manager, capture)) << name;
  }
  EXPECT_EQ(bytes, ReadFile(package));
  EXPECT_EQ(tree, authoring_test::TreeContents(manager.Tree()));
  // A name not held fails the delete without a message on the debug channel.
  EXPECT_TRUE(capture.messages().empty());
  // The descriptor was closed: the package mounts.
  ExpectManagerServes(package, kThree);
}

// A record whose bytes do not lie in the data region is not acted on.
TEST(DelPkgFileToolTest, RecordPointingOutsideTheDataRegionIsRefused) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  const std::string packed = Compress("content");
  const uint32_t dataEnd = uint32_t(16 + packed.size());
  const std::string bytes =
      HeaderBytes(100, 2, dataEnd, 0) + packed +
      testing_support::DirectoryRecordBytes("good", 0, 16, 7, uint32_t(packed.size())) +
      testing_support::DirectoryRecordBytes("bad", 0, 16, 7, dataEnd);
  WriteFile(package, bytes);
  CPackageManager manager(nullptr);
  EXPECT_FALSE(DelPkgFile_Tool(package.c_str(), "bad", manager));
  EXPECT_EQ(bytes, ReadFile(package));
}

// --- Refusals and messages ------------------------------------------------------------------

TEST(PackageEditorRefusalTest, MountedOrMissingPackageIsNotEdited) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  const std::string bytes = PackageBytes(kThree);
  WriteFile(package, bytes);
  WriteFile(dir.File("source.txt"), "new");
  // Constructed with the package's path, this manager has the package mounted, which both tools
  // must refuse. The missing path must be refused without being created.
  CPackageManager mounted(package.c_str());
  ASSERT_EQ(1u, mounted.Packages().size());
  TreeList& tree = mounted.Tree();

  for (const std::string& path : {package, dir.File("missing.pkg")}) {
    {
      DebugCapture capture;
      EXPECT_FALSE(
          AddPkgFile_Tool(path.c_str(), dir.File("source.txt").c_str(), "D", mounted, capture));
      // Messages are matched exactly, punctuation included: first the open failure, then the
      // tool's own.
      EXPECT_EQ((Messages{"CPackage::Open Failed!", "AddPkgFile_Tool Failed"}), capture.messages());
    }
    {
      DebugCapture capture;
      EXPECT_FALSE(DelPkgFile_Tool(path.c_str(), "A", mounted, capture));
      EXPECT_EQ((Messages{"CPackage::Open Failed!", "DelPkgFile_Tool Failed!"}),
                capture.messages());
    }
  }
  EXPECT_EQ(bytes, ReadFile(package));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.pkg")));
  // After all four refusals, the mounted manager's tree still holds its one record.
  EXPECT_EQ(1, tree.count);
  EXPECT_EQ(1u, tree.records.size());
}

// Opening a FIFO can wait for a peer indefinitely. Each edit, with the FIFO as its package or as
// its source, must return promptly and refuse.
TEST(PackageEditorRefusalTest, AFifoAsPackageOrSourceIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  const std::string bytes = PackageBytes(kThree);
  WriteFile(package, bytes);
  const std::string fifo = dir.File("pipe");
  if (!platform::MakeFifo(fifo.c_str())) GTEST_SKIP() << "this platform has no FIFOs";
  CPackageManager manager("no-such-package");
  struct Case {
    const char* what;
    std::function<respack::Status()> edit;
  };
  const Case cases[] = {
      {"add into a FIFO",
       [&] { return AddPkgFile_Tool(fifo.c_str(), package.c_str(), "D", manager); }},
      {"delete from a FIFO", [&] { return DelPkgFile_Tool(fifo.c_str(), "A", manager); }},
      {"add a FIFO", [&] { return AddPkgFile_Tool(package.c_str(), fifo.c_str(), "D", manager); }},
  };
  for (const Case& c : cases) {
    // This starts true, so a call that never ran cannot pass as a refusal.
    bool edited = true;
    EXPECT_TRUE(testing_support::FinishesWithoutBlocking([&] { edited = c.edit().ok(); }, fifo))
        << c.what;
    EXPECT_FALSE(edited) << c.what;
    // The FIFO is still a FIFO, not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << c.what;
  }
  EXPECT_EQ(bytes, ReadFile(package));
}

TEST(PackageEditorRefusalTest, UnreadableSourceOrOverlongNameLeavesThePackageClosedAndAsItWas) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  const std::string bytes = PackageBytes(kThree);
  WriteFile(package, bytes);
  WriteFile(dir.File("source.txt"), "new");
  CPackageManager manager(nullptr);
  struct Case {
    std::string source;
    std::string entryName;
  };
  // The cases are a missing source, a folder as the source, and an entry name one character longer
  // than platform::kMaxPath.
  const std::vector<Case> cases = {
      {dir.File("missing.txt"), "D"},
      {dir.path().string(), "D"},  // a folder
      {dir.File("source.txt"), std::string(size_t(platform::kMaxPath) + 1, 'n')},
  };
  DebugCapture capture;
  for (const Case& c : cases) {
    EXPECT_FALSE(
        AddPkgFile_Tool(package.c_str(), c.source.c_str(), c.entryName.c_str(), manager, capture))
        << c.source;
  }
  // Unlike the open failures elsewhere, none of these refusals writes to the debug channel.
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_EQ(bytes, ReadFile(package));
  // Nothing was added to the manager's tree.
  EXPECT_EQ(0, manager.Tree().count);
  // Closed: a descriptor left open would keep the package from being mounted.
  ExpectManagerServes(package, kThree);
}

struct DamagedCase {
  const char* label;
  std::string bytes;
};
void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.label;
}

class DamagedPackageTest : public ::testing::TestWithParam<DamagedCase> {};

// A failed Open logs one message and loads no directory, and Save then refuses. Each tool
// afterwards logs the open failure and its own message, in call order.
TEST_P(DamagedPackageTest, OpenRefusesItAndTheToolsLeaveItAlone) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  WriteFile(package, GetParam().bytes);
  WriteFile(dir.File("source.txt"), "new");
  {
    DebugCapture capture;
    CPackage editor(capture);
    EXPECT_FALSE(editor.Open(package.c_str()));
    EXPECT_EQ((Messages{"CPackage::Open Failed!"}), capture.messages());
    EXPECT_TRUE(editor.Directory().empty());
    EXPECT_FALSE(editor.Save());
  }
  CPackageManager manager(nullptr);
  DebugCapture capture;
  EXPECT_FALSE(
      AddPkgFile_Tool(package.c_str(), dir.File("source.txt").c_str(), "D", manager, capture));
  EXPECT_FALSE(DelPkgFile_Tool(package.c_str(), "A", manager, capture));
  EXPECT_EQ((Messages{"CPackage::Open Failed!", "AddPkgFile_Tool Failed", "CPackage::Open Failed!",
                      "DelPkgFile_Tool Failed!"}),
            capture.messages());
  EXPECT_EQ(GetParam().bytes, ReadFile(package));
}

// Each editor names its failures to the file system it works through, and to no other: two
// editors side by side, each with its own, and nothing on the channel of the process.
TEST(PackageEditorTest, FailureMessagesGoToTheEditorsOwnFileSystem) {
  TempDir dir;
  const std::string missing = dir.File("missing.pkg");
  DebugCapture first;
  DebugCapture second;
  ::testing::internal::CaptureStderr();
  {
    CPackage a(first);
    CPackage b(second);
    EXPECT_FALSE(a.Open(missing.c_str()));
    EXPECT_FALSE(b.Open(missing.c_str()));
    EXPECT_FALSE(a.Open(missing.c_str()));
  }
  // Nothing reaches stderr. The first editor failed twice and the second once, and each capture
  // holds only its own editor's messages.
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ((Messages{"CPackage::Open Failed!", "CPackage::Open Failed!"}), first.messages());
  EXPECT_EQ(Messages{"CPackage::Open Failed!"}, second.messages());
}

// This builds a package holding "content" packed at offset 16. The caller gives the directory
// bytes and the entry count, so the directory can be cut short, overlong or miscounted.
std::string OneEntryPackageWith(const std::string& directory, int32_t entryCount) {
  const std::string packed = Compress("content");
  return HeaderBytes(100, entryCount, uint32_t(16 + packed.size()), uint32_t(directory.size())) +
         packed + directory;
}

// This record names A at offset 16 with 7 plain and 15 packed bytes. The "sound" case below opens
// with it, and the "run into the directory" cases add one to its packed size.
const std::string kRecordA = testing_support::DirectoryRecordBytes("A", 0, 16, 7, 15);

// Each case breaks one rule Open checks. The rules cover the file's length, where the directory
// lies, the count against the records present, a name's length, the tag, and whether packed bytes
// lie between the header and the directory. For example, DirectoryPastTheEnd points a 19-byte
// directory at offset 1000 of a 16-byte file.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedPackageTest,
    ::testing::Values(
        DamagedCase{"Empty", ""}, DamagedCase{"ShorterThanHeader", std::string(10, '\0')},
        DamagedCase{"DirectoryPastTheEnd", HeaderBytes(100, 1, 1000, 19)},
        DamagedCase{"DirectoryInsideTheHeader", HeaderBytes(100, 0, 8, 0)},
        DamagedCase{"NegativeCount", HeaderBytes(100, -1, 16, 0)},
        DamagedCase{"FewerRecordsThanCounted", OneEntryPackageWith(kRecordA, 2)},
        DamagedCase{"RecordCutInItsWords",
                    OneEntryPackageWith(kRecordA.substr(0, kRecordA.size() - 3), 1)},
        DamagedCase{"NameLongerThan259",
                    OneEntryPackageWith(testing_support::DirectoryRecordBytes(std::string(260, 'n'),
                                                                              0, 16, 7, 15),
                                        1)},
        DamagedCase{"NegativeNameLength",
                    OneEntryPackageWith(std::string("\x01\x80", 2) + std::string(40, 'x'), 1)},
        DamagedCase{"AnotherTag", HeaderBytes(7, 0, 16, 0)},
        // The zlib stream ends where it should, so the entry would still inflate; its record
        // claims one byte of the directory.
        DamagedCase{
            "PackedBytesRunIntoTheDirectory",
            OneEntryPackageWith(testing_support::DirectoryRecordBytes("A", 0, 16, 7, 15 + 1), 1)},
        DamagedCase{
            "PackedBytesBeginInTheHeader",
            OneEntryPackageWith(testing_support::DirectoryRecordBytes("A", 0, 15, 7, 15), 1)}),
    LabelOf<DamagedCase>);

// The editor's refusals name the fault's kind: a file that is no package at all, or a package
// whose header or directory does not hold together.
TEST(PackageEditorTest, OpenSaysWhetherTheFileIsNoPackageOrADamagedOne) {
  struct Case {
    const char* label;
    std::string bytes;
    StatusCode code;
  };
  const Case cases[] = {
      {"empty", "", StatusCode::kNotAPackage},
      {"shorter than the header", std::string(10, '\0'), StatusCode::kNotAPackage},
      {"another tag", HeaderBytes(7, 0, 16, 0), StatusCode::kNotAPackage},
      {"negative count", HeaderBytes(100, -1, 16, 0), StatusCode::kDamaged},
      {"record cut", OneEntryPackageWith(kRecordA.substr(0, kRecordA.size() - 3), 1),
       StatusCode::kDamaged},
      {"packed bytes into the directory",
       OneEntryPackageWith(testing_support::DirectoryRecordBytes("A", 0, 16, 7, 16), 1),
       StatusCode::kDamaged},
      {"sound", OneEntryPackageWith(kRecordA, 1), StatusCode::kOk},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string package = dir.File("p.pkg");
    WriteFile(package, c.bytes);
    DebugCapture capture;
    CPackage editor(capture);
    const Status status = editor.Open(package.c_str());
    EXPECT_EQ(c.code, status.code()) << status.Message();
    // Only the sound package loads a directory, of its one record. A refused Open leaves the
    // directory empty.
    EXPECT_EQ(c.code == StatusCode::kOk ? 1u : 0u, editor.Directory().size());
  }
}

TEST(PackageEditorTest, OpenLoadsTheWholeDirectoryOfAGoodPackage) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  WriteFile(package, PackageBytes(kThree));
  const auto expected = ReadPackage(package);
  CPackage editor;
  ASSERT_TRUE(editor.Open(package.c_str()));
  ASSERT_EQ(expected.directory.size(), editor.Directory().size());
  // Each record's name, offset, plain size and packed size must match what the test's own reader
  // parses.
  for (size_t i = 0; i < expected.directory.size(); ++i) {
    EXPECT_EQ(expected.directory[i].name, editor.Directory()[i].name);
    EXPECT_EQ(expected.directory[i].offset, editor.Directory()[i].offset);
    EXPECT_EQ(expected.directory[i].size, editor.Directory()[i].size);
    EXPECT_EQ(expected.directory[i].packedSize, editor.Directory()[i].packedSize);
  }
  // Saving without a change writes the package back as it was.
  ASSERT_TRUE(editor.Save());
  EXPECT_EQ(PackageBytes(kThree), ReadFile(package));
}

// --- Write failures -------------------------------------------------------------------------

TEST(PackageEditorWriteFailureTest, FailuresAreReportedAndThePackageStaysReadable) {
#ifdef _WIN32
  GTEST_SKIP() << "file-size limits are POSIX only";
#else
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  const std::string bytes = PackageBytes(kThree);
  const std::string big = Incompressible(20000, 9);
  WriteFile(dir.File("big.bin"), big);
  WriteFile(package, bytes);
  // dataEnd is where the new packed bytes would start.
  const uint32_t dataEnd = ReadPackage(package).header.directoryOffset;
  CPackageManager manager(nullptr);

  {
    // The packed bytes do not fit: nothing is added, and the old directory is put back.
    FileSizeLimit limit;
    // A limit of bytes.size() + 10 leaves room for only a few more bytes, far fewer than the
    // packed 20000-byte source needs.
    if (!limit.Set(bytes.size() + 10)) GTEST_SKIP() << "cannot limit file sizes here";
    EXPECT_FALSE(AddPkgFile_Tool(package.c_str(), dir.File("big.bin").c_str(), "D", manager));
  }
  EXPECT_EQ(bytes, ReadFile(package));
  EXPECT_EQ(0, manager.Tree().count);

  // The packed bytes fit but the directory after them does not, by a byte or more: the room for
  // the whole result is taken before anything is written, so the add is refused with the package
  // unchanged; one byte more and it succeeds.
  const uint64_t finalLength = dataEnd + PackedSize(big) + bytes.size() - dataEnd + 18 + 1;
  // finalLength is the old data, the new packed bytes, the old directory (bytes.size() - dataEnd)
  // and one new record of 18 + 1 bytes for "D". The two limits tried here are 5 bytes past the new
  // packed bytes and one byte short of finalLength.
  for (const uint64_t limitBytes : {uint64_t(dataEnd + PackedSize(big) + 5), finalLength - 1}) {
    SCOPED_TRACE(testing::Message() << "limit " << limitBytes << " of " << finalLength);
    {
      FileSizeLimit limit;
      ASSERT_TRUE(limit.Set(limitBytes));
      EXPECT_FALSE(AddPkgFile_Tool(package.c_str(), dir.File("big.bin").c_str(), "D", manager));
    }
    EXPECT_EQ(0, manager.Tree().count);
    EXPECT_EQ(bytes, ReadFile(package));
    {
      // The same through CPackage itself.
      CPackage editor;
      ASSERT_TRUE(editor.Open(package.c_str()));
      const std::string packed = Compress(big);
      FileSizeLimit limit;
      ASSERT_TRUE(limit.Set(limitBytes));
      // AddEntry takes bytes that are already packed, with their plain and packed sizes. Under the
      // limit it fails, and the Save after it must still succeed and leave the package as it was.
      EXPECT_FALSE(
          editor.AddEntry("D", packed.data(), uint32_t(big.size()), uint32_t(packed.size()), 0));
      EXPECT_TRUE(editor.Save());
    }
    EXPECT_EQ(bytes, ReadFile(package));
  }
  {
    FileSizeLimit limit;
    ASSERT_TRUE(limit.Set(finalLength));
    // At exactly finalLength the add succeeds, and the next check shows the file is that long.
    EXPECT_TRUE(AddPkgFile_Tool(package.c_str(), dir.File("big.bin").c_str(), "D", manager));
  }
  EXPECT_EQ(finalLength, ReadFile(package).size());
  // The result is the three old entries plus "D", in that order, served by a mounting manager.
  ExpectManagerServes(package, {kThree[0], kThree[1], kThree[2], {"D", big}});
#endif
}

}  // namespace
