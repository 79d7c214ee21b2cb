// The edit session: edits are one transaction under the package's writer lock. A second session
// waits for the first (or is told the package is busy), an abandoned session changes nothing, and
// a compaction keeps every entry's content.
#include "authoring/package_edit_session.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "authoring_test_support.h"
#include "package/mapped_package.h"
#include "support/test_support.h"

using namespace respack;

using authoring::CPackageEditSession;
using authoring::EditOptions;
using authoring_test::ReadPackage;
using testing_support::DirectoryRecordBytes;
using testing_support::FolderNames;
using testing_support::HeaderBytes;
using testing_support::Incompressible;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Name -> content of every entry of the package at `path`, in directory order.
std::vector<std::pair<std::string, std::string>> Contents(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> contents;
  const auto back = ReadPackage(path);
  for (size_t i = 0; i < back.directory.size(); ++i) {
    contents.emplace_back(back.directory[i].name, back.entries[i].content);
  }
  return contents;
}

class PackageEditSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(package_, PackageBytes({{"a", "alpha"}, {"b", Incompressible(3000, 1)}}));
    WriteFile(dir_.File("x.txt"), "xray");
    WriteFile(dir_.File("y.txt"), "yankee");
  }

  TempDir dir_;
  const std::string package_ = dir_.File("p.pkg");
};

TEST_F(PackageEditSessionTest, ASecondSessionWaitsForTheFirstAndLosesNothing) {
  CPackageEditSession first;
  ASSERT_TRUE(first.Open(package_.c_str()).ok());
  ASSERT_TRUE(first.AddFile("x", dir_.File("x.txt").c_str(), nullptr, nullptr).ok());

  EditOptions noWait;
  noWait.wait = false;
  CPackageEditSession second;
  EXPECT_EQ(StatusCode::kBusy, second.Open(package_.c_str(), noWait).code());

  ASSERT_TRUE(first.Commit().ok());
  // Opened after the commit, the second session starts from the first one's package.
  ASSERT_TRUE(second.Open(package_.c_str(), noWait).ok());
  ASSERT_TRUE(second.AddFile("y", dir_.File("y.txt").c_str(), nullptr, nullptr).ok());
  ASSERT_TRUE(second.Commit().ok());

  const auto contents = Contents(package_);
  ASSERT_EQ(4u, contents.size());
  EXPECT_EQ("xray", contents[2].second);
  EXPECT_EQ("yankee", contents[3].second);
  EXPECT_EQ((std::vector<std::string>{"p.pkg", "x.txt", "y.txt"}), FolderNames(dir_.path()));
}

TEST_F(PackageEditSessionTest, AnAbandonedSessionChangesNothing) {
  const std::string original = ReadFile(package_);
  {
    CPackageEditSession session;
    ASSERT_TRUE(session.Open(package_.c_str()).ok());
    ASSERT_TRUE(session.AddFile("x", dir_.File("x.txt").c_str(), nullptr, nullptr).ok());
    ASSERT_TRUE(session.Delete("b").ok());
    ASSERT_TRUE(session.Compact().ok());
  }
  EXPECT_EQ(original, ReadFile(package_));
  EXPECT_EQ((std::vector<std::string>{"p.pkg", "x.txt", "y.txt"}), FolderNames(dir_.path()));
}

// A name is matched as hosts look it up: the entry keeps its stored name; a level packs with
// libdeflate into an ordinary zlib stream.
TEST_F(PackageEditSessionTest, AddReplacesTheEntryAHostIsServedAndPacksAtALevel) {
  CPackageEditSession session;
  EditOptions level;
  level.level = 12;
  ASSERT_TRUE(session.Open(package_.c_str(), level).ok());
  std::string stored;
  bool replaced = false;
  ASSERT_TRUE(session.AddFile("A", dir_.File("y.txt").c_str(), &stored, &replaced).ok());
  EXPECT_EQ("a", stored);
  EXPECT_TRUE(replaced);
  EXPECT_GT(session.UnusedBytes(), 0u);
  ASSERT_TRUE(session.Commit().ok());
  const auto contents = Contents(package_);
  ASSERT_EQ(2u, contents.size());
  EXPECT_EQ(std::make_pair(std::string("a"), std::string("yankee")), contents[0]);
}

TEST_F(PackageEditSessionTest, CompactionTakesOutUnusedBytesAndKeepsEveryEntry) {
  {
    CPackageEditSession session;
    ASSERT_TRUE(session.Open(package_.c_str()).ok());
    ASSERT_TRUE(session.AddFile("a", dir_.File("x.txt").c_str(), nullptr, nullptr).ok());
    ASSERT_TRUE(session.Commit().ok());
  }
  const auto before = Contents(package_);
  CPackageEditSession session;
  ASSERT_TRUE(session.Open(package_.c_str()).ok());
  const uint64_t unused = session.UnusedBytes();
  ASSERT_GT(unused, 0u);
  const uint64_t sizeBefore = session.SizeNow();
  ASSERT_TRUE(session.Compact().ok());
  EXPECT_EQ(0u, session.UnusedBytes());
  EXPECT_EQ(sizeBefore - unused, session.SizeNow());
  ASSERT_TRUE(session.Commit().ok());
  EXPECT_EQ(before, Contents(package_));
  EXPECT_EQ(sizeBefore - unused, ReadFile(package_).size());
}

// A package the check refuses is refused with the check's fault as the detail, about the package
// (not the copy the session reads).
TEST_F(PackageEditSessionTest, APackageTheCheckRefusesIsRefusedWithItsFault) {
  const struct {
    const char* what;
    std::string bytes;
    StatusCode code;
    StatusDetail detail;
  } cases[] = {
      {"five bytes", "12345", StatusCode::kNotAPackage, StatusDetail::kShorterThanHeader},
      {"not tagged", HeaderBytes(7, 0, 16, 0), StatusCode::kNotAPackage, StatusDetail::kNotTagged},
      {"negative count", HeaderBytes(100, -1, 16, 0), StatusCode::kDamaged,
       StatusDetail::kNegativeEntryCount},
  };
  for (const auto& c : cases) {
    WriteFile(package_, c.bytes);
    CPackageEditSession session;
    EXPECT_EQ(Status(c.code, c.detail, package_), session.Open(package_.c_str())) << c.what;
    EXPECT_EQ(c.bytes, ReadFile(package_)) << c.what;
  }
}

void* FailingAllocation(size_t) {
  return nullptr;
}

// The package check passes a record whose packed bytes lie in the data region, whatever they
// hold; verifying the entries finds it, names it and says why.
TEST_F(PackageEditSessionTest, VerifyNamesTheEntryThatCannotBeReadAndWhy) {
  const std::string garbage = "these thirty bytes are no zlib";
  const struct {
    const char* what;
    uint32_t size;
    Status expected;
  } cases[] = {
      {"no zlib stream", 40, Status(StatusCode::kDamaged, StatusDetail::kBadData, "bad.txt")},
      // A size no package holds is the record's damage, not content too large to pack.
      {"a recorded size of 2 GiB", 0x80000000u,
       Status(StatusCode::kDamaged, StatusDetail::kSizeTooLarge, "bad.txt")},
      {"more than the bytes can inflate to", 0x7FFFFFFFu,
       Status(StatusCode::kDamaged, StatusDetail::kImplausibleSize, "bad.txt")},
  };
  for (const auto& c : cases) {
    const std::string record =
        DirectoryRecordBytes("bad.txt", 0, 16, c.size, uint32_t(garbage.size()));
    WriteFile(package_,
              HeaderBytes(100, 1, uint32_t(16 + garbage.size()), uint32_t(record.size())) +
                  garbage + record);
    CPackageEditSession session;
    ASSERT_TRUE(session.Open(package_.c_str()).ok()) << c.what;
    EXPECT_EQ(c.expected, session.VerifyAll()) << c.what;
    // The edit carries the entry: its commit refuses, and the package stays as it was.
    const std::string before = ReadFile(package_);
    EXPECT_EQ(c.expected, session.Commit()) << c.what;
    EXPECT_EQ(before, ReadFile(package_)) << c.what;
  }
}

// A shortage of memory for the inflater says nothing about the entry, which may be sound: it is
// told as such, naming the entry, never as damage. libdeflate's allocator is process-wide; the
// session holds no decompressor while it is changed.
TEST_F(PackageEditSessionTest, VerifyTellsAShortageOfMemoryFromDamage) {
  CPackageEditSession session;
  ASSERT_TRUE(session.Open(package_.c_str()).ok());
  libdeflate_set_memory_allocator(FailingAllocation, std::free);
  const Status verified = session.VerifyAll();
  libdeflate_set_memory_allocator(std::malloc, std::free);
  EXPECT_EQ(Status(StatusCode::kNoMemory, StatusDetail::kNoDecompressor, "a"), verified);
  EXPECT_TRUE(session.VerifyAll().ok());
}

TEST_F(PackageEditSessionTest, AMountedPackageIsRefusedAtTheStart) {
  CMappedPackage mounted;
  ASSERT_TRUE(mounted.Open(package_.c_str()));
  CPackageEditSession session;
  const Status status = session.Open(package_.c_str());
  EXPECT_EQ(StatusCode::kCannotOpen, status.code());
  EXPECT_EQ(package_, status.subject());
}

}  // namespace
