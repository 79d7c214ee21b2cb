// The package format's validity rules: CheckPackage over whole files and over a header with a
// separate directory (the editor's way), the tool's words for each fault, and CheckEntryBytes.
#include "package/package_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "package/mapped_package.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::Damaged;
using testing_support::DirectoryRecordBytes;
using testing_support::HeaderBytes;
using testing_support::PackageBytes;

// Gives the string's own storage as the unsigned bytes that CheckPackage and DecodeDirectoryRecord
// take, without copying, so the pointer is valid only while the string lives.
const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Writes the value low byte first: 0x8000 becomes the bytes 0x00, 0x80, whose top bit is set, so
// read as a signed 16-bit number it is -32768.
std::string Length16(uint16_t value) {
  return std::string{char(value & 0xFF), char(value >> 8)};
}

// One row of the table: the package's bytes and what the check must report for them, namely the
// first fault, how many records the walk reads whole, how many of those SoundRecords counts, and
// the description in full.
struct PackageCase {
  const char* what;
  std::string bytes;
  StatusDetail fault;  // kNone for a sound package
  uint32_t recordsInside;
  uint32_t soundRecords;
  const char* description;  // the tool's words, in full
};

// gtest prints a parameter with this in failure messages; it prints only the case's name, not its
// bytes, which can run to hundreds.
void PrintTo(const PackageCase& c, std::ostream* out) {
  *out << c.what;
}

std::vector<PackageCase> PackageCases() {
  // A package built whole by the support code, with nothing wrong in it.
  const std::string two = PackageBytes({{"first", "1"}, {"second.name", "2"}});
  // The header counts three records at offset 16 but only two follow, so the third reads past the
  // end while the first two are still counted.
  const std::string withCountThree = HeaderBytes(100, 3, 16, 0) +
                                     DirectoryRecordBytes("a", 0, 16, 0, 0) +
                                     DirectoryRecordBytes("b", 0, 16, 0, 0);
  // One byte past the 259-byte limit the descriptions name.
  const std::string longName = std::string(260, 'n');
  // Headers of one and of two records, each with a data region of 8 bytes.
  const std::string data = HeaderBytes(100, 1, 24, 0) + "AAAABBBB";
  // The directory is at offset 24, so the data region is bytes 16 to 23: packed bytes at offset 16
  // with length 8 end exactly at 24 and are sound, while 9 at offset 20 end at 29.
  const std::string dataForTwo = HeaderBytes(100, 2, 24, 0) + "AAAABBBB";
  // Worked sizes: "directory past the end" is the 16-byte header plus "xx", 18 bytes, hence the 18
  // in its words; "record cut inside its words" drops the last 3 bytes, so only record 1 is whole;
  // in "packed bytes wrap past 2^32" 0xFFFFFFF0 plus 0x20 wraps to 16 in 32 bits, yet the fault
  // still names the offset 4294967280 as past 24.
  return {
      {"sound two entries", two, StatusDetail::kNone, 2, 2, "sound"},
      {"sound empty package", HeaderBytes(100, 0, 16, 0), StatusDetail::kNone, 0, 0, "sound"},
      {"five bytes", "12345", StatusDetail::kShorterThanHeader, 0, 0,
       "not a package: 5 bytes, shorter than the 16-byte header"},
      {"another tag, directory still counted",
       HeaderBytes(7, 1, 16, 0) + DirectoryRecordBytes("a", 0, 16, 0, 0), StatusDetail::kNotTagged,
       1, 0, "not a package"},
      {"negative count", HeaderBytes(100, -1, 16, 0), StatusDetail::kNegativeEntryCount, 0, 0,
       "damaged header: negative entry count -1"},
      {"directory past the end", HeaderBytes(100, 1, 1000, 0) + "xx",
       StatusDetail::kDirectoryOutsideFile, 0, 0,
       "damaged header: the directory offset 1000 lies outside the file (18 bytes)"},
      {"directory inside the header", HeaderBytes(100, 0, 8, 0),
       StatusDetail::kDirectoryOutsideFile, 0, 0,
       "damaged header: the directory offset 8 lies inside the 16-byte header"},
      {"fewer records than counted", withCountThree, StatusDetail::kRecordOutsideFile, 2, 2,
       "damaged directory: record 3 of 3 runs past the end of the file"},
      {"record cut inside its words", two.substr(0, two.size() - 3),
       StatusDetail::kRecordOutsideFile, 1, 1,
       "damaged directory: record 2 of 2 runs past the end of the file"},
      {"negative name length", HeaderBytes(100, 1, 16, 0) + Length16(0x8000) + std::string(40, 'x'),
       StatusDetail::kRecordOutsideFile, 0, 0,
       "damaged directory: record 1 of 1 runs past the end of the file"},
      {"name longer than 259, records after it still inside",
       HeaderBytes(100, 2, 16, 0) + DirectoryRecordBytes(longName, 0, 16, 0, 0) +
           DirectoryRecordBytes("after", 0, 16, 0, 0),
       StatusDetail::kRecordNameTooLong, 2, 0,
       "damaged directory: record 1 of 2 has a name of 260 bytes, longer than 259"},
      {"name of 259 bytes",
       HeaderBytes(100, 1, 16, 0) + DirectoryRecordBytes(std::string(259, 'n'), 0, 16, 0, 0),
       StatusDetail::kNone, 1, 1, "sound"},
      // Packed bytes belong to the data region, here bytes 16 to 23. Every record still reads
      // whole, so all of them count as sound records: it is the entry that is damaged.
      {"last packed bytes run into the directory",
       dataForTwo + DirectoryRecordBytes("a", 0, 16, 1, 4) + DirectoryRecordBytes("b", 0, 20, 1, 9),
       StatusDetail::kPackedBytesOutsideData, 2, 2,
       "damaged directory: the packed bytes of record 2 of 2 (9 at offset 20) run past the "
       "data region's end at offset 24"},
      {"packed bytes begin in the header", data + DirectoryRecordBytes("a", 0, 12, 1, 4),
       StatusDetail::kPackedBytesOutsideData, 1, 1,
       "damaged directory: the packed bytes of record 1 of 1 (4 at offset 12) begin inside "
       "the 16-byte header"},
      {"packed bytes inside the directory", data + DirectoryRecordBytes("a", 0, 30, 1, 2),
       StatusDetail::kPackedBytesOutsideData, 1, 1,
       "damaged directory: the packed bytes of record 1 of 1 (2 at offset 30) lie past the "
       "data region's end at offset 24"},
      {"packed bytes wrap past 2^32", data + DirectoryRecordBytes("a", 0, 0xFFFFFFF0u, 1, 0x20),
       StatusDetail::kPackedBytesOutsideData, 1, 1,
       "damaged directory: the packed bytes of record 1 of 1 (32 at offset 4294967280) lie "
       "past the data region's end at offset 24"},
      {"the first of two records outside is named",
       dataForTwo + DirectoryRecordBytes("a", 0, 8, 1, 4) + DirectoryRecordBytes("b", 0, 20, 1, 9),
       StatusDetail::kPackedBytesOutsideData, 2, 2,
       "damaged directory: the packed bytes of record 1 of 2 (4 at offset 8) begin inside the "
       "16-byte header"},
      {"packed bytes fill the data region", data + DirectoryRecordBytes("a", 0, 16, 1, 8),
       StatusDetail::kNone, 1, 1, "sound"},
      {"no packed bytes, offset anywhere", data + DirectoryRecordBytes("a", 0, 3, 0, 0),
       StatusDetail::kNone, 1, 1, "sound"},
      // A record the walk cannot read, or a name too long, is the fault reported even after a
      // record whose packed bytes lie outside.
      {"a record cut short after packed bytes outside",
       HeaderBytes(100, 3, 24, 0) + "AAAABBBB" + DirectoryRecordBytes("a", 0, 16, 1, 8) +
           DirectoryRecordBytes("b", 0, 20, 1, 5) +
           DirectoryRecordBytes("c", 0, 16, 1, 8).substr(0, 10),
       StatusDetail::kRecordOutsideFile, 2, 2,
       "damaged directory: record 3 of 3 runs past the end of the file"},
      {"a name too long after packed bytes outside",
       dataForTwo + DirectoryRecordBytes("a", 0, 20, 1, 5) +
           DirectoryRecordBytes(longName, 0, 16, 1, 8),
       StatusDetail::kRecordNameTooLong, 2, 1,
       "damaged directory: record 2 of 2 has a name of 260 bytes, longer than 259"},
  };
}

class PackageCheckTest : public ::testing::TestWithParam<PackageCase> {};

TEST_P(PackageCheckTest, FindsTheFirstBrokenRuleAndTheRecordsBeforeIt) {
  const PackageCase& c = GetParam();
  // The case bytes are small, so the size fits in 32 bits.
  const PackageCheck check = CheckPackage(Bytes(c.bytes), uint32_t(c.bytes.size()));
  EXPECT_EQ(c.fault, check.fault);
  EXPECT_EQ(c.recordsInside, check.recordsInside);
  EXPECT_EQ(c.soundRecords, check.SoundRecords());
  EXPECT_EQ(c.description, DescribePackageCheck(check));
  const respack::Status status = PackageCheckStatus(check, "p.pkg");
  // The status is ok exactly when the check found no fault.
  EXPECT_EQ(c.fault == StatusDetail::kNone, status.ok());
  // The status carries the fault as its detail, and names the file.
  if (c.fault == StatusDetail::kShorterThanHeader || c.fault == StatusDetail::kNotTagged) {
    // Only a file shorter than the header or not tagged is "not a package"; every other fault
    // below makes it damaged.
    EXPECT_EQ(respack::Status(respack::StatusCode::kNotAPackage, c.fault, "p.pkg"), status);
  } else if (c.fault != StatusDetail::kNone) {
    EXPECT_EQ(respack::Status(respack::StatusCode::kDamaged, c.fault, "p.pkg"), status);
  }
}

// The editor holds the header and the directory's bytes apart, each in a buffer of exactly its
// size: the check reads nothing past either (AddressSanitizer watches the copies).
TEST_P(PackageCheckTest, HeaderAndDirectoryApartGiveTheSameAnswer) {
  // Each test reruns the whole case table through the split form of the check.
  const PackageCase& c = GetParam();
  const uint32_t size = uint32_t(c.bytes.size());
  // The header buffer holds at most 16 bytes, and fewer for "five bytes", so the check must read
  // none past them.
  const std::vector<unsigned char> head(c.bytes.begin(),
                                        c.bytes.begin() + std::min<size_t>(size, 16));
  // The whole-file check gives the directory offset to cut the directory copy from.
  const PackageCheck whole = CheckPackage(Bytes(c.bytes), size);
  std::vector<unsigned char> directory;
  const uint32_t offset = whole.header.directoryOffset;
  // The directory is copied only when the header is whole and its offset lies in the file;
  // otherwise the buffer is empty and the check must not read it (for example offset 1000 in an
  // 18-byte file).
  if (size >= 16 && offset < size) directory.assign(c.bytes.begin() + offset, c.bytes.end());
  // This form takes the header, the file's full size, and the bytes that start at the directory
  // offset.
  const PackageCheck apart = CheckPackage(head.data(), size, directory.data());
  EXPECT_EQ(whole.fault, apart.fault);
  EXPECT_EQ(whole.recordsInside, apart.recordsInside);
  EXPECT_EQ(whole.recordBytes, apart.recordBytes);
  EXPECT_EQ(whole.faultRecord, apart.faultRecord);
}

// The records the check counts are the ones the reader's walk reads whole, and decoding them from
// the directory's bytes gives the reader's words.
TEST_P(PackageCheckTest, CountedRecordsDecodeAsTheReaderReadsThem) {
  const PackageCase& c = GetParam();
  if (c.bytes.empty()) return;
  CMappedPackage reader;
  // OpenBytes succeeds for every case here, damaged or untagged ones included, so the reader's own
  // check can be compared.
  ASSERT_TRUE(reader.OpenBytes(c.bytes.data(), uint32_t(c.bytes.size())));
  const PackageCheck check = reader.Check();
  EXPECT_EQ(c.fault, check.fault);
  // Starts at the directory and advances by the length DecodeDirectoryRecord returns for each
  // record, so each decode sees the record the walk yielded.
  uint32_t position = check.header.directoryOffset;
  DirectoryEntry walked;
  for (uint32_t i = 0; i < check.recordsInside; ++i) {
    // The first record comes from FirstEntry, the rest from NextEntry; the index labels a failing
    // step.
    ASSERT_TRUE(i == 0 ? reader.FirstEntry(walked) : reader.NextEntry(walked)) << i;
    DirectoryEntry decoded;
    position += DecodeDirectoryRecord(Bytes(c.bytes) + position, decoded);
    EXPECT_EQ(walked.name, decoded.name);
    EXPECT_EQ(walked.offset, decoded.offset);
    EXPECT_EQ(walked.size, decoded.size);
    EXPECT_EQ(walked.packedSize, decoded.packedSize);
  }
  // The decoded lengths must add up to recordBytes, so recordBytes is the length of exactly the
  // whole records.
  EXPECT_EQ(check.header.directoryOffset + check.recordBytes, position);
}

// gtest test names may hold only letters, digits and underscores, so the name keeps just the
// alphanumeric characters: "packed bytes wrap past 2^32" becomes "packedbyteswrappast232".
INSTANTIATE_TEST_SUITE_P(Cases, PackageCheckTest, ::testing::ValuesIn(PackageCases()),
                         [](const ::testing::TestParamInfo<PackageCase>& param) {
                           std::string name;
                           for (const char* p = param.param.what; *p != '\0'; ++p) {
                             // The cast keeps isalnum from seeing a negative char, which is
                             // undefined behaviour.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// A count far beyond the directory stops at the end of the file without walking the count.
TEST(PackageCheckLimits, AHugeCountStopsAtTheEndOfTheFile) {
  // The count is 0x7FFFFFFF, the largest positive 32-bit signed value, but only two records
  // follow.
  const std::string bytes = HeaderBytes(100, 0x7FFFFFFF, 16, 0) +
                            DirectoryRecordBytes("One", 0, 1, 2, 3) +
                            DirectoryRecordBytes("two", 0, 4, 5, 6);
  const PackageCheck check = CheckPackage(Bytes(bytes), uint32_t(bytes.size()));
  EXPECT_EQ(StatusDetail::kRecordOutsideFile, check.fault);
  EXPECT_EQ(2u, check.recordsInside);
  // faultRecord is 2, equal to the number of whole records: it counts from zero, naming the record
  // after the last one read whole.
  EXPECT_EQ(2u, check.faultRecord);
}

// The data region's end, the entry's offset, its size and its packed size, with the status
// CheckEntryBytes must return.
struct EntryCase {
  const char* what;
  uint32_t dataEnd;
  uint32_t offset;
  uint32_t size;
  uint32_t packedSize;
  respack::Status expected;
};

TEST(EntryCheckTest, RefusesWhatNoEntryCanBeInTheOrderDocumented) {
  // Worked limits: 16 plus 84 ends exactly at 100 and passes, while offset 15 lies in the header.
  // Offset 100 passes only with no packed bytes. With offset 200 outside, the file fault wins over
  // a size of 2^31. A size of 10320 from 10 packed bytes passes but 10321 is implausible, as is
  // any size from 0 packed bytes.
  const EntryCase cases[] = {
      {"inside", 100, 16, 50, 84, respack::Status()},
      {"ends at the end of the data", 100, 90, 10, 10, respack::Status()},
      {"empty entry", 100, 16, 0, 8, respack::Status()},
      {"no packed bytes", 100, 16, 0, 0, respack::Status()},
      {"inside the header", 100, 15, 1, 10, Damaged(StatusDetail::kOutsideFile)},
      {"one byte past the end", 100, 90, 10, 11, Damaged(StatusDetail::kOutsideFile)},
      {"begins at the end", 100, 100, 1, 1, Damaged(StatusDetail::kOutsideFile)},
      {"no packed bytes at the end", 100, 100, 0, 0, respack::Status()},
      {"offset past the end", 100, 101, 0, 0, Damaged(StatusDetail::kOutsideFile)},
      {"offset and size wrap past 2^32", 100, 0xFFFFFFF0u, 1, 0x20,
       Damaged(StatusDetail::kOutsideFile)},
      {"outside comes before too large", 100, 200, 0x80000000u, 1,
       Damaged(StatusDetail::kOutsideFile)},
      {"size 2^31", 0x7FFFFFFF, 16, 0x80000000u, 0x7FFF0000u, Damaged(StatusDetail::kSizeTooLarge)},
      {"size at the ratio", 1000, 16, 1032 * 10, 10, respack::Status()},
      {"size one past the ratio", 1000, 16, 1032 * 10 + 1, 10,
       Damaged(StatusDetail::kImplausibleSize)},
      {"size from no packed bytes", 100, 16, 1, 0, Damaged(StatusDetail::kImplausibleSize)},
  };
  for (const EntryCase& c : cases) {
    // The case name labels whichever row fails.
    EXPECT_EQ(c.expected, CheckEntryBytes(c.dataEnd, c.offset, c.size, c.packedSize)) << c.what;
  }
}

}  // namespace
