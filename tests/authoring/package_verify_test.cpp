// Verifying a package: each entry that does not read whole told with the reason, the sound ones
// not, and the bytes no entry uses counted only for a directory read whole.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "authoring/package_reading.h"
#include "authoring/package_verify.h"
#include "package/mapped_package.h"
#include "support/test_support.h"

using namespace respack;
using testing_support::Compress;
using testing_support::DirectoryRecordBytes;
using testing_support::HeaderBytes;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

namespace {

// Keeps each damaged entry's name with the status it was reported with, in the order told.
class CRecordingVerify : public authoring::CVerifyObserver {
 public:
  void Damaged(const DirectoryEntry& entry, const Status& status) override {
    damaged.emplace_back(entry.name, status);
  }
  std::vector<std::pair<std::string, Status>> damaged;
};

// Only the middle entry is ever damaged; the first and last stay sound, so any report naming them
// fails the tests.
const TestEntry kEntries[] = {
    {"one.txt", "the first entry, which stays sound"},
    {"dir\\two.txt", std::string(4000, 't') + "the middle entry"},
    {"three.txt", "the last entry, which stays sound too"},
};

// The three entries, with `gap` bytes no record covers after the first entry's packed bytes and
// `trailing` bytes after the directory. `damage` may change the middle entry's packed bytes and
// record words.
std::string Package(void (*damage)(std::string& packed, uint32_t& size, uint32_t& offset),
                    size_t gap = 0, size_t trailing = 0) {
  std::string data;
  std::string directory;
  for (size_t i = 0; i < 3; ++i) {
    std::string packed = Compress(kEntries[i].content);
    uint32_t size = uint32_t(kEntries[i].content.size());
    // Packed bytes start at byte 16 and follow one another, so a gap after the first entry shifts
    // the later offsets: with gap 7 the second entry starts 7 bytes later than without it.
    uint32_t offset = uint32_t(16 + data.size());
    // packedSize is taken before damage, so the record keeps the true packed length even when
    // damage changes size or offset.
    const uint32_t packedSize = uint32_t(packed.size());
    // Only the middle entry's packed bytes and record words are passed to damage.
    if (i == 1 && damage != nullptr) damage(packed, size, offset);
    directory += DirectoryRecordBytes(kEntries[i].name, 0, offset, size, packedSize);
    data += packed;
    if (i == 0) data += std::string(gap, 'g');
  }
  // The header gives the entry count, where the directory starts (right after the data, gap
  // included) and its length. The trailing bytes follow the directory.
  return HeaderBytes(100, 3, uint32_t(16 + data.size()), uint32_t(directory.size())) + data +
         directory + std::string(trailing, 'x');
}

struct Verified {
  Status status;
  authoring::VerifyResult result;
  std::vector<std::pair<std::string, Status>> damaged;
};

// Writes the bytes to a fresh temporary package, reads its listing and verifies it, returning the
// status, the counts and every report. The listing must read even for damaged packages.
Verified Verify(const std::string& bytes) {
  TempDir dir;
  const std::string path = dir.File("p.pkg");
  WriteFile(path, bytes);
  CMappedPackage reader;
  authoring::PackageListing listing;
  EXPECT_TRUE(authoring::ReadPackageListing(path, reader, &listing).ok());
  CRecordingVerify observer;
  Verified verified;
  verified.status = authoring::VerifyPackage(reader, listing, observer, &verified.result);
  verified.damaged = std::move(observer.damaged);
  return verified;
}

// Each damage touches only the middle entry, so exactly one report names it, with a detail telling
// the kind of damage. The call's own status equals that report, and all three entries are still
// checked.
TEST(PackageVerifyTest, EachKindOfDamageIsToldForTheDamagedEntryAlone) {
  const struct {
    const char* what;
    void (*damage)(std::string& packed, uint32_t& size, uint32_t& offset);
    StatusDetail detail;
  } cases[] = {
      {"a flipped checksum byte",
       [](std::string& packed, uint32_t&, uint32_t&) { packed.back() = char(~packed.back()); },
       StatusDetail::kBadData},
      {"a recorded size one too large", [](std::string&, uint32_t& size, uint32_t&) { size += 1; },
       StatusDetail::kShortOutput},
      {"a recorded size one too small", [](std::string&, uint32_t& size, uint32_t&) { size -= 1; },
       StatusDetail::kLongOutput},
      {"an offset past the data",
       [](std::string&, uint32_t&, uint32_t& offset) { offset += 1u << 20; },
       StatusDetail::kOutsideFile},
      {"a size of 2 GiB or more",
       [](std::string&, uint32_t& size, uint32_t&) { size = 0xFFFFFFF0u; },
       StatusDetail::kSizeTooLarge},
      {"a size its packed bytes cannot hold",
       [](std::string&, uint32_t& size, uint32_t&) { size = 1u << 30; },
       StatusDetail::kImplausibleSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Verified verified = Verify(Package(c.damage));
    // ASSERT rather than EXPECT, so the index below is never read on an empty list.
    ASSERT_EQ(1u, verified.damaged.size());
    EXPECT_EQ(kEntries[1].name, verified.damaged[0].first);
    const Status expected = Status(StatusCode::kDamaged, c.detail, kEntries[1].name);
    EXPECT_EQ(expected, verified.damaged[0].second);
    EXPECT_EQ(expected, verified.status);
    EXPECT_EQ(3u, verified.result.checked);
    EXPECT_EQ(1u, verified.result.damaged);
  }
}

// unusedBytes must equal gap plus trailing: for {7, 5} it is 12.
TEST(PackageVerifyTest, ASoundPackageCountsTheBytesNoEntryUses) {
  const struct {
    size_t gap;
    size_t trailing;
  } cases[] = {{0, 0}, {7, 0}, {0, 5}, {7, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.gap) + " in the data, " + std::to_string(c.trailing) + " after");
    const Verified verified = Verify(Package(nullptr, c.gap, c.trailing));
    EXPECT_TRUE(verified.status.ok()) << verified.status.Reason();
    EXPECT_TRUE(verified.damaged.empty());
    EXPECT_EQ(3u, verified.result.checked);
    EXPECT_EQ(c.gap + c.trailing, verified.result.unusedBytes);
  }
}

// A directory cut short part way is damage even when every record before the cut reads whole.
TEST(PackageVerifyTest, ADirectoryCutShortIsNotIntact) {
  std::string bytes = Package(nullptr);
  bytes.resize(bytes.size() - 4);  // the last record loses its packed size
  // The two whole records are checked and found sound. Yet the status is kRecordOutsideFile with
  // no subject, and no unused bytes are counted, because the directory was not read whole.
  const Verified verified = Verify(bytes);
  EXPECT_TRUE(verified.damaged.empty());
  EXPECT_EQ(2u, verified.result.checked);
  EXPECT_EQ(0u, verified.result.unusedBytes);
  EXPECT_EQ(Status(StatusCode::kDamaged, StatusDetail::kRecordOutsideFile), verified.status);
}

}  // namespace
