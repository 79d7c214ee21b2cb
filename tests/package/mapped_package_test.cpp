// The mapped package reader over packages written by the tests' own independent writer
// (testing_support::PackageBytes) and over damaged files built byte by byte.
#include "package/mapped_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::Compress;
using testing_support::Damaged;
using testing_support::DirectoryRecordBytes;
using testing_support::HeaderBytes;
using testing_support::PackageBytes;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::Word32;
using testing_support::WriteFile;

// A test name made of the letters and digits of a case's description.
std::string CaseName(const char* what) {
  std::string name;
  bool upper = true;
  for (const char* p = what; *p != '\0'; ++p) {
    const char c = *p;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    name += upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

template <class Case>
std::string CaseTestName(const ::testing::TestParamInfo<Case>& param) {
  return CaseName(param.param.what);
}

// Every record of one directory walk. A reader that never ends its walk is cut off after `limit`
// records, so that such a fault fails the test instead of hanging it.
std::vector<DirectoryEntry> Walk(CMappedPackage& reader, size_t limit = 100000) {
  std::vector<DirectoryEntry> entries;
  DirectoryEntry entry;
  for (bool more = reader.FirstEntry(entry); more && entries.size() < limit;
       more = reader.NextEntry(entry)) {
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string> Names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// Inflates one record's entry; false when the reader refuses.
bool Inflate(CMappedPackage& reader, const DirectoryEntry& entry, std::string* content) {
  std::vector<char> buffer(entry.size + 1u);
  CEntryInflater inflater;
  if (!reader.ReadEntry(inflater, buffer.data(), entry.size, entry.offset, entry.packedSize)) {
    return false;
  }
  content->assign(buffer.data(), entry.size);
  return true;
}

// A heap copy of exactly the bytes, with nothing after them, for a reader over bytes in memory:
// AddressSanitizer then reports any read past the last one.
std::vector<unsigned char> Exact(const std::string& bytes) {
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// The two little-endian bytes of a name length as stored.
std::string Length16(uint16_t value) {
  return std::string{char(value & 0xFF), char((value >> 8) & 0xFF)};
}

// `bytes` with the header's entry count replaced.
std::string WithEntryCount(std::string bytes, int32_t count) {
  bytes.replace(4, 4, Word32(uint32_t(count)));
  return bytes;
}

class MappedPackageTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    WriteFile(path, bytes);
    return path;
  }

  TempDir dir_;
};

TEST_F(MappedPackageTest, PackageOfOnlyTheEmptyHeaderOpensWithNoEntries) {
  const std::string bytes = PackageBytes({});
  ASSERT_EQ(HeaderBytes(100, 0, 16, 0), bytes);
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(Write("empty.pkg", bytes).c_str()));
  EXPECT_EQ(100u, reader.Header().packageTag);
  EXPECT_EQ(0, reader.Header().entryCount);
  EXPECT_EQ(16u, reader.Header().directoryOffset);
  EXPECT_EQ(16u, reader.FileSize());
  DirectoryEntry entry;
  entry.name = "untouched";
  EXPECT_FALSE(reader.FirstEntry(entry));
  EXPECT_EQ("untouched", entry.name);
}

TEST_F(MappedPackageTest, OneEntryWithASevenByteNameHasATwentyFiveByteDirectory) {
  const std::string content = "the content of one entry";
  const uint32_t packedSize = uint32_t(Compress(content).size());
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(Write("one.pkg", PackageBytes({{"abc.txt", content}})).c_str()));
  EXPECT_EQ(1, reader.Header().entryCount);
  EXPECT_EQ(16u + packedSize, reader.Header().directoryOffset);
  EXPECT_EQ(25u, reader.Header().directorySize);
  EXPECT_EQ(16u + packedSize + 25u, reader.FileSize());

  DirectoryEntry entry;
  ASSERT_TRUE(reader.FirstEntry(entry));
  EXPECT_EQ("abc.txt", entry.name);
  EXPECT_EQ(0u, entry.flags);
  EXPECT_EQ(16u, entry.offset);
  EXPECT_EQ(content.size(), entry.size);
  EXPECT_EQ(packedSize, entry.packedSize);
  EXPECT_FALSE(reader.NextEntry(entry));
  std::string inflated;
  ASSERT_TRUE(Inflate(reader, entry, &inflated));
  EXPECT_EQ(content, inflated);
}

TEST_F(MappedPackageTest, WalksManyEntriesInOrderWhileInflatingBetweenSteps) {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "folder" + std::to_string(i % 7) + "\\file" + std::to_string(i);
    // Sizes from 0 (an empty file is packed too) to a few kilobytes.
    entries.push_back({name, std::string(size_t(i * 13 % 4000), char('a' + i % 26))});
  }
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(Write("many.pkg", PackageBytes(entries)).c_str()));

  size_t index = 0;
  DirectoryEntry entry;
  for (bool more = reader.FirstEntry(entry); more; more = reader.NextEntry(entry), ++index) {
    ASSERT_LT(index, entries.size());
    EXPECT_EQ(entries[index].name, entry.name);
    // Inflating moves the byte cursor; the walk keeps its own place.
    std::string content;
    ASSERT_TRUE(Inflate(reader, entry, &content)) << entry.name;
    EXPECT_EQ(entries[index].content, content) << entry.name;
  }
  EXPECT_EQ(entries.size(), index);

  // A second walk starts again from the first record.
  const std::vector<DirectoryEntry> again = Walk(reader);
  ASSERT_EQ(entries.size(), again.size());
  EXPECT_EQ(entries.front().name, again.front().name);
}

TEST_F(MappedPackageTest, NamesComeBackExactlyAsStored) {
  // Distinct in the file, although the manager's index would fold several of them together.
  const std::vector<std::string> names = {
      "Data/A.TXT", "data\\a.txt", "DATA\\A.TXT",      "MiXeD.Case",
      "",           "with space",  "\xC4\xD6\xE9\x80", std::string(259, 'n')};
  std::vector<TestEntry> entries;
  for (const std::string& name : names) entries.push_back({name, "content of " + name});
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(Write("names.pkg", PackageBytes(entries)).c_str()));
  const std::vector<DirectoryEntry> walked = Walk(reader);
  EXPECT_EQ(names, Names(walked));
  for (size_t i = 0; i < walked.size(); ++i) {
    std::string content;
    ASSERT_TRUE(Inflate(reader, walked[i], &content));
    EXPECT_EQ(entries[i].content, content);
  }
}

TEST_F(MappedPackageTest, TheTagIsNotChecked) {
  std::string bytes = PackageBytes({{"x", "y"}});
  bytes.replace(0, 4, Word32(0xDEADBEEF));
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(Write("tag.pkg", bytes).c_str()));
  EXPECT_EQ(0xDEADBEEFu, reader.Header().packageTag);
  EXPECT_EQ(std::vector<std::string>{"x"}, Names(Walk(reader)));
}

// The entry must inflate to exactly the size asked for: one byte less has no room for it, one byte
// more is never filled. Nothing is written past the size, even when the buffer has room.
TEST_F(MappedPackageTest, ReadEntryInflatesToExactlyTheSizeAskedFor) {
  const std::string content(1000, 'q');
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(Write("cap.pkg", PackageBytes({{"q", content}})).c_str()));
  DirectoryEntry entry;
  ASSERT_TRUE(reader.FirstEntry(entry));
  CEntryInflater inflater;
  std::vector<char> buffer(content.size() + 10, '#');
  EXPECT_EQ(
      Damaged(StatusDetail::kLongOutput),
      reader.ReadEntry(inflater, buffer.data(), entry.size - 1, entry.offset, entry.packedSize));
  EXPECT_EQ('#', buffer[entry.size - 1]);
  EXPECT_EQ(
      Damaged(StatusDetail::kShortOutput),
      reader.ReadEntry(inflater, buffer.data(), entry.size + 10, entry.offset, entry.packedSize));
  buffer.assign(buffer.size(), '#');
  EXPECT_EQ(Status(),
            reader.ReadEntry(inflater, buffer.data(), entry.size, entry.offset, entry.packedSize));
  EXPECT_EQ(content, std::string(buffer.data(), entry.size));
  EXPECT_EQ(std::string(10, '#'), std::string(buffer.data() + entry.size, 10));
}

TEST_F(MappedPackageTest, OpenFailsOnMissingEmptyAndFolderPaths) {
  const std::string emptyFile = Write("zero.pkg", "");
  const std::string folder = dir_.File("folder.pkg");
  ASSERT_TRUE(platform::MakeDirectory(folder.c_str()).ok());
  for (const std::string& path : {dir_.File("missing.pkg"), emptyFile, folder}) {
    CMappedPackage reader;
    EXPECT_FALSE(reader.Open(path.c_str())) << path;
    EXPECT_FALSE(reader.IsOpen()) << path;
    DirectoryEntry entry;
    EXPECT_FALSE(reader.FirstEntry(entry)) << path;
  }
  CMappedPackage reader;
  EXPECT_FALSE(reader.Open(nullptr));
  // A failed open holds nothing: the empty file can be removed at once.
  EXPECT_TRUE(platform::RemoveFile(emptyFile.c_str()).ok());
}

TEST_F(MappedPackageTest, FilesShorterThanTheHeaderOpenWithNoEntries) {
  // Bytes that would make a directory of entries if they were taken for a header.
  const std::string full = HeaderBytes(100, 1, 0, 0);
  for (size_t length = 1; length < 16; ++length) {
    SCOPED_TRACE(length);
    CMappedPackage reader;
    ASSERT_TRUE(
        reader.Open(Write("short" + std::to_string(length), full.substr(0, length)).c_str()));
    EXPECT_EQ(length, reader.FileSize());
    EXPECT_EQ(0, reader.Header().entryCount);
    EXPECT_EQ(0u, reader.Header().packageTag);
    EXPECT_TRUE(Walk(reader).empty());
  }
}

// Walks `reader` both ways: BeginDirectory/NextRecord must give the records of
// FirstEntry/NextEntry, the same words included, and at most DirectoryRecordBound of them.
void ExpectWalksAgree(CMappedPackage& reader) {
  const std::vector<DirectoryEntry> copied = Walk(reader);
  std::vector<DirectoryEntry> inPlace;
  DirectoryWalk walk = reader.BeginDirectory();
  DirectoryRecordView record;
  while (inPlace.size() <= copied.size() + 10 && reader.NextRecord(walk, record)) {
    inPlace.push_back({std::string(record.name, record.nameLength), record.flags, record.offset,
                       record.size, record.packedSize});
  }
  ASSERT_EQ(copied.size(), inPlace.size());
  for (size_t i = 0; i < copied.size(); ++i) {
    EXPECT_EQ(copied[i].name, inPlace[i].name) << i;
    EXPECT_EQ(copied[i].flags, inPlace[i].flags) << i;
    EXPECT_EQ(copied[i].offset, inPlace[i].offset) << i;
    EXPECT_EQ(copied[i].size, inPlace[i].size) << i;
    EXPECT_EQ(copied[i].packedSize, inPlace[i].packedSize) << i;
  }
  EXPECT_LE(copied.size(), size_t(reader.DirectoryRecordBound()));
  EXPECT_LE(int64_t(reader.DirectoryRecordBound()),
            std::max<int64_t>(reader.Header().entryCount, 0));
  // Once ended, the in-place walk stays ended.
  EXPECT_FALSE(reader.NextRecord(walk, record));
}

// A damaged count cannot promise more records than the directory's bytes hold: records of empty
// names (18 bytes each) followed by every tail too short for one more full record, the shortest
// records a walk accepts. The bound holds for each and is reached by some.
TEST_F(MappedPackageTest, RecordBoundHoldsForEveryShortTail) {
  const std::string full = DirectoryRecordBytes("", 1, 2, 3, 4);
  bool reached = false;
  for (size_t tail = 0; tail < 18; ++tail) {
    for (const char fill : {'\0', '\x01'}) {
      SCOPED_TRACE(std::to_string(tail) + " tail bytes of " + std::to_string(int(fill)));
      const std::string bytes =
          HeaderBytes(100, 0x7FFFFFFF, 16, 0) + full + full + full + std::string(tail, fill);
      CMappedPackage reader;
      ASSERT_TRUE(reader.Open(Write("tail", bytes).c_str()));
      ExpectWalksAgree(reader);
      reached = reached || Walk(reader).size() == reader.DirectoryRecordBound();
    }
  }
  EXPECT_TRUE(reached);
  // The header's count bounds it too.
  CMappedPackage reader;
  ASSERT_TRUE(
      reader.Open(Write("counted", HeaderBytes(100, 2, 16, 0) + full + full + full).c_str()));
  EXPECT_EQ(2u, reader.DirectoryRecordBound());
}

// Names come back in place, exactly as stored.
TEST_F(MappedPackageTest, InPlaceWalkOfAWrittenPackage) {
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(
      Write("written", PackageBytes({{"Data/A.TXT", "a"}, {"", ""}, {"x\\y", "xyz"}})).c_str()));
  ExpectWalksAgree(reader);
  EXPECT_EQ(3u, reader.DirectoryRecordBound());
}

// Damaged directories: the walk returns the records that lie inside the file and then ends, never
// reading outside the mapping.
struct DamagedDirectoryCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> names;  // the records the walk returns before it ends
};

void PrintTo(const DamagedDirectoryCase& c, std::ostream* out) {
  *out << c.what;
}

std::vector<DamagedDirectoryCase> DamagedDirectoryCases() {
  const std::string two = PackageBytes({{"first", "1"}, {"second.name", "2"}});
  const size_t secondRecord = two.size() - (18 + 11);
  std::vector<DamagedDirectoryCase> cases = {
      {"directory offset past the end",
       HeaderBytes(100, 1, 1000, 0) + DirectoryRecordBytes("a", 0, 16, 0, 0),
       {}},
      {"directory offset at the end of the file", HeaderBytes(100, 1, 16, 0), {}},
      {"one byte left for the name length", HeaderBytes(100, 1, 16, 0) + "\x05", {}},
      {"name runs past the end",
       HeaderBytes(100, 1, 16, 0) + Length16(100) + "abc" + Word32(0),
       {}},
      {"name length of 0x7fff past the end",
       HeaderBytes(100, 1, 16, 0) + Length16(0x7FFF) + "abc",
       {}},
      {"negative name length 0xffff",
       HeaderBytes(100, 1, 16, 0) + Length16(0xFFFF) + Word32(0) + Word32(16) + Word32(0) +
           Word32(0),
       {}},
      {"negative name length 0x8000",
       HeaderBytes(100, 1, 16, 0) + Length16(0x8000) + std::string(40, 'x'),
       {}},
      {"directory cut inside the second name", two.substr(0, secondRecord + 6), {"first"}},
      {"directory cut inside the second name length", two.substr(0, secondRecord + 1), {"first"}},
      {"entry count minus one", WithEntryCount(two, -1), {}},
      {"entry count most negative", WithEntryCount(two, INT32_MIN), {}},
      {"entry count 0 with records present", WithEntryCount(two, 0), {}},
      {"entry count 0x7fffffff", WithEntryCount(two, 0x7FFFFFFF), {"first", "second.name"}},
      {"entry count one short", WithEntryCount(two, 1), {"first"}},
      {"name ending exactly at the end of the file",
       HeaderBytes(100, 1, 16, 0) + Length16(3) + "abc",
       {"abc"}},
  };
  // A second record whose negative length follows a good one ends the walk after the good one.
  cases.push_back({"negative name length after a good record",
                   HeaderBytes(100, 2, 16, 0) + DirectoryRecordBytes("good", 0, 0, 0, 0) +
                       Length16(0xFFFE) + std::string(30, 'z'),
                   {"good"}});
  return cases;
}

class DamagedDirectoryTest : public ::testing::TestWithParam<DamagedDirectoryCase> {};

// The damaged bytes are read in place, from a block of exactly their size: the walk's bounds are
// those of the caller's bytes, and AddressSanitizer sees any read past them.
TEST_P(DamagedDirectoryTest, WalkEndsWithoutReadingOutsideTheFile) {
  const DamagedDirectoryCase& c = GetParam();
  const std::vector<unsigned char> bytes = Exact(c.bytes);
  CMappedPackage reader;
  ASSERT_TRUE(reader.OpenBytes(bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(c.names, Names(Walk(reader)));
  // Once ended, the walk stays ended.
  DirectoryEntry entry;
  if (!c.names.empty()) {
    EXPECT_FALSE(reader.NextEntry(entry));
  }
}

// The in-place walk yields the records of the copying walk, words included, and no more than the
// bound promises.
TEST_P(DamagedDirectoryTest, InPlaceWalkMatchesTheCopyingWalk) {
  const DamagedDirectoryCase& c = GetParam();
  const std::vector<unsigned char> bytes = Exact(c.bytes);
  CMappedPackage reader;
  ASSERT_TRUE(reader.OpenBytes(bytes.data(), uint32_t(bytes.size())));
  ExpectWalksAgree(reader);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDirectoryTest, ::testing::ValuesIn(DamagedDirectoryCases()),
                         CaseTestName<DamagedDirectoryCase>);

// The last record cut off inside its four words: the record is returned, and every word that the
// file does not hold keeps the value `out` had before the call.
TEST_F(MappedPackageTest, LastRecordCutInsideItsWordsKeepsThePreviousValues) {
  const DirectoryEntry before{"before", 0x11111111, 0x22222222, 0x33333333, 0x44444444};
  const uint32_t words[4] = {0xA0, 0xB0, 0xC0, 0xD0};
  const std::string record = DirectoryRecordBytes("cut", words[0], words[1], words[2], words[3]);
  const size_t wordsStart = 2 + 3;
  // Cut after 0 to 3 whole words, and inside a word.
  for (size_t kept : {size_t(0), size_t(4), size_t(8), size_t(12), size_t(6), size_t(15)}) {
    SCOPED_TRACE(kept);
    const std::string bytes = HeaderBytes(100, 1, 16, 0) + record.substr(0, wordsStart + kept);
    const std::string path = dir_.File("cut" + std::to_string(kept) + ".pkg");
    WriteFile(path, bytes);
    CMappedPackage reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    DirectoryEntry out = before;
    ASSERT_TRUE(reader.FirstEntry(out));
    EXPECT_EQ("cut", out.name);
    const uint32_t previous[4] = {before.flags, before.offset, before.size, before.packedSize};
    const uint32_t got[4] = {out.flags, out.offset, out.size, out.packedSize};
    for (size_t w = 0; w < 4; ++w) {
      EXPECT_EQ((w + 1) * 4 <= kept ? words[w] : previous[w], got[w]) << "word " << w;
    }
    EXPECT_FALSE(reader.NextEntry(out));
  }
}

// Packed bytes that do not lie inside the data region, or are no zlib stream: ReadEntry fails,
// without inflating when they are outside. Each case runs on two packages whose data region ends
// right after the entry's packed bytes: one where the directory follows them, and one whose header
// places the directory past the end of the file, so that the packed bytes are the last bytes of
// the file and any read past them would leave the mapping. A reader that ignored either bound
// would still inflate them successfully (bytes after a zlib stream are ignored).
struct DamagedEntryCase {
  const char* what;
  int64_t offsetShift;      // added to the real offset
  int64_t packedSizeShift;  // added to the real packed size
  int64_t capacityShift;    // added to the real size
  Status expected;
};

void PrintTo(const DamagedEntryCase& c, std::ostream* out) {
  *out << c.what;
}

class DamagedEntryTest : public ::testing::TestWithParam<DamagedEntryCase> {};

TEST_P(DamagedEntryTest, ReadEntryStaysInsideTheDataRegionAndTheFile) {
  const DamagedEntryCase& c = GetParam();
  const std::string content = "content at the very end of the data region";
  const std::string packed = Compress(content);
  // One byte before the packed bytes that is no zlib stream, so that an offset one too low finds
  // damaged data rather than the header.
  const uint32_t offset = 17;
  const uint32_t dataEnd = offset + uint32_t(packed.size());
  const std::string record =
      DirectoryRecordBytes("e", 0, offset, uint32_t(content.size()), uint32_t(packed.size()));
  const std::string data = std::string(1, '\0') + packed;
  for (const bool directoryFollows : {true, false}) {
    SCOPED_TRACE(directoryFollows ? "the directory follows the data region"
                                  : "the data region runs to the end of the file");
    const std::string bytes =
        directoryFollows ? HeaderBytes(100, 1, dataEnd, uint32_t(record.size())) + data + record
                         : HeaderBytes(100, 1, dataEnd + 1000, 0) + data;
    // Read in place, so that AddressSanitizer sees a read past the package's last byte.
    const std::vector<unsigned char> exact = Exact(bytes);
    CMappedPackage reader;
    ASSERT_TRUE(reader.OpenBytes(exact.data(), uint32_t(exact.size())));

    std::vector<char> buffer(content.size() + 64);
    const uint32_t capacity = uint32_t(int64_t(content.size()) + c.capacityShift);
    CEntryInflater inflater;
    const Status status = reader.ReadEntry(inflater, buffer.data(), capacity,
                                           uint32_t(int64_t(offset) + c.offsetShift),
                                           uint32_t(int64_t(packed.size()) + c.packedSizeShift));
    EXPECT_EQ(c.expected, status);
    if (c.expected.ok()) {
      EXPECT_EQ(content, std::string(buffer.data(), content.size()));
    }
    // The walk is unaffected by the failed inflation.
    EXPECT_EQ(directoryFollows ? std::vector<std::string>{"e"} : std::vector<std::string>{},
              Names(Walk(reader)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedEntryTest,
    ::testing::Values(
        DamagedEntryCase{"the entry as stored", 0, 0, 0, Status()},
        DamagedEntryCase{"packed size one past the end", 0, 1, 0,
                         Damaged(StatusDetail::kOutsideFile)},
        DamagedEntryCase{"packed size huge", 0, 0xF0000000ll, 0,
                         Damaged(StatusDetail::kOutsideFile)},
        DamagedEntryCase{"offset past the end", 100000, 0, 0, Damaged(StatusDetail::kOutsideFile)},
        DamagedEntryCase{"offset far past the end", 0x7FFFFF00ll, 0, 0,
                         Damaged(StatusDetail::kOutsideFile)},
        DamagedEntryCase{"offset one before the packed bytes", -1, 0, 0,
                         Damaged(StatusDetail::kBadData)},
        DamagedEntryCase{"offset into the header", -2, 0, 0, Damaged(StatusDetail::kOutsideFile)},
        DamagedEntryCase{"packed size cut short", 0, -3, 0, Damaged(StatusDetail::kBadData)},
        DamagedEntryCase{"capacity one short", 0, 0, -1, Damaged(StatusDetail::kLongOutput)},
        DamagedEntryCase{"capacity to spare", 0, 0, 50, Damaged(StatusDetail::kShortOutput)}),
    CaseTestName<DamagedEntryCase>);

TEST_F(MappedPackageTest, ReadEntryAtTheEndOfTheDataWithNoPackedBytesFails) {
  const std::string bytes = PackageBytes({{"x", "y"}});
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(Write("end.pkg", bytes).c_str()));
  const uint32_t dataEnd = reader.Header().directoryOffset;
  char buffer[8];
  CEntryInflater inflater;
  // An empty entry still needs a non-empty zlib stream; any larger size cannot come from no
  // packed bytes at all, and is refused before the inflate.
  EXPECT_EQ(Damaged(StatusDetail::kBadData), reader.ReadEntry(inflater, buffer, 0, dataEnd, 0));
  EXPECT_EQ(Damaged(StatusDetail::kImplausibleSize),
            reader.ReadEntry(inflater, buffer, sizeof(buffer), dataEnd, 0));
  EXPECT_EQ(Damaged(StatusDetail::kOutsideFile),
            reader.ReadEntry(inflater, buffer, sizeof(buffer), dataEnd, 1));
  // Past the data region, in the directory or at the end of the file, nothing is an entry's.
  EXPECT_EQ(Damaged(StatusDetail::kOutsideFile),
            reader.ReadEntry(inflater, buffer, 0, dataEnd + 1, 0));
  EXPECT_EQ(Damaged(StatusDetail::kOutsideFile),
            reader.ReadEntry(inflater, buffer, 0, uint32_t(bytes.size()), 0));
}

// A reader over bytes the caller owns reads them as it reads a mapped file of the same bytes, and
// Close forgets them without releasing anything (the caller's buffer stays usable).
TEST_F(MappedPackageTest, BytesInMemoryReadAsTheFileOfThoseBytes) {
  const std::string bytes = PackageBytes({{"Data/A.TXT", "alpha"}, {"b", "bravo bravo"}});
  CMappedPackage fromFile;
  ASSERT_TRUE(fromFile.Open(Write("same.pkg", bytes).c_str()));
  CMappedPackage fromBytes;
  ASSERT_TRUE(fromBytes.OpenBytes(bytes.data(), uint32_t(bytes.size())));
  EXPECT_TRUE(fromBytes.IsOpen());
  EXPECT_EQ(bytes.size(), fromBytes.FileSize());
  EXPECT_EQ(fromFile.Header().directoryOffset, fromBytes.Header().directoryOffset);
  const std::vector<DirectoryEntry> entries = Walk(fromBytes);
  EXPECT_EQ(Names(Walk(fromFile)), Names(entries));
  CEntryInflater inflater;
  std::string content(entries.at(1).size, '\0');
  EXPECT_EQ(Status(), fromBytes.ReadEntry(inflater, &content[0], entries[1].size, entries[1].offset,
                                          entries[1].packedSize));
  EXPECT_EQ("bravo bravo", content);
  fromBytes.Close();
  EXPECT_FALSE(fromBytes.IsOpen());
  EXPECT_EQ(0u, fromBytes.FileSize());
  EXPECT_EQ(PackageBytes({{"Data/A.TXT", "alpha"}, {"b", "bravo bravo"}}), bytes);
}

// What a file open refuses, a reader over bytes refuses too; the mapping's refusals carry the
// system's reason.
TEST_F(MappedPackageTest, OpenAnswersWhyItFailed) {
  CMappedPackage reader;
  EXPECT_EQ(respack::StatusCode::kInvalidArgument, reader.OpenBytes(nullptr, 10).code());
  const char none = 0;
  EXPECT_EQ(respack::StatusCode::kEmptyFile, reader.OpenBytes(&none, 0).code());
  EXPECT_FALSE(reader.IsOpen());

  const respack::Status missing = reader.Open(dir_.File("missing.pkg").c_str());
  EXPECT_EQ(respack::StatusCode::kCannotOpen, missing.code());
  EXPECT_EQ(ENOENT, missing.osError());
  EXPECT_EQ(dir_.File("missing.pkg"), missing.subject());
  const respack::Status empty = reader.Open(Write("empty.pkg", "").c_str());
  EXPECT_EQ(respack::StatusCode::kEmptyFile, empty.code());
  EXPECT_EQ(respack::StatusCode::kInvalidArgument, reader.Open(nullptr).code());
  EXPECT_FALSE(reader.IsOpen());
}

// The mapping carries no name: two packages of the same file name in different folders map
// independently and each reads its own bytes.
TEST_F(MappedPackageTest, SameFileNameInTwoFoldersMapsTwoFiles) {
  const std::string first = Write("one/res.pkg", PackageBytes({{"a", "from the first folder"}}));
  const std::string second = Write("two/res.pkg", PackageBytes({{"b", "from the second one"}}));
  CMappedPackage readerA;
  CMappedPackage readerB;
  ASSERT_TRUE(readerA.Open(first.c_str()));
  ASSERT_TRUE(readerB.Open(second.c_str()));
  const std::vector<DirectoryEntry> a = Walk(readerA);
  const std::vector<DirectoryEntry> b = Walk(readerB);
  ASSERT_EQ(1u, a.size());
  ASSERT_EQ(1u, b.size());
  EXPECT_EQ("a", a[0].name);
  EXPECT_EQ("b", b[0].name);
  std::string content;
  ASSERT_TRUE(Inflate(readerA, a[0], &content));
  EXPECT_EQ("from the first folder", content);
  ASSERT_TRUE(Inflate(readerB, b[0], &content));
  EXPECT_EQ("from the second one", content);
}

TEST_F(MappedPackageTest, CloseReleasesTheFile) {
  const std::string path = Write("closed.pkg", PackageBytes({{"a", "b"}}));
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_FALSE(platform::RemoveFile(path.c_str()).ok());  // mapped: not removable
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(platform::RemoveFile(path.c_str()).ok());
}

// Opening a reader again lets go of the file it held, rather than leaking its mapping.
TEST_F(MappedPackageTest, OpeningAgainReleasesTheEarlierFile) {
  const std::string first = Write("first.pkg", PackageBytes({{"one", "1"}}));
  const std::string second = Write("second.pkg", PackageBytes({{"two", "2"}, {"three", "3"}}));
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(first.c_str()));
  ASSERT_TRUE(reader.Open(second.c_str()));
  EXPECT_EQ((std::vector<std::string>{"two", "three"}), Names(Walk(reader)));
  EXPECT_TRUE(platform::RemoveFile(first.c_str()).ok());
  // A failed open leaves nothing of the earlier file either.
  EXPECT_FALSE(reader.Open(dir_.File("missing.pkg").c_str()));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(0, reader.Header().entryCount);
  EXPECT_TRUE(platform::RemoveFile(second.c_str()).ok());
}

}  // namespace
