// A mount and the loads from it with each open, read and mapping failed in turn: the n-th one, for
// every n until the operation completes without meeting the fault.
//
// What a failure must give, as the manager promises it:
// - a mount either fails (nothing listed, no name indexed: AddPackage answers 0) or indexes every
//   name of the package: a mapping that fails is made up for by reading the bytes, and a read that
//   fails fails the mount rather than leaving names out;
// - a load either gives the entry's exact content or nothing (with no file of the name on disk,
//   LoadImgFile answers 0), never other bytes.
//
// Windows of one page make the directory and the large entry longer than a window, so that both
// the mapped path and the read path of the reader are taken.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "manager/package_manager.h"
#include "package/mapped_package.h"
#include "platform/mapped_views.h"
#include "stream/stream.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

using platform::FileOperation;
using testing_support::FaultFileSystem;
using testing_support::Incompressible;
using testing_support::OperationName;
using testing_support::PackageBytes;
using testing_support::ScopedViewLimits;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

namespace {

// No operation needs more tries than this; a loop that reaches it has lost its way.
constexpr int kMostTries = 1000;

// Sizes follow the platform's view alignment (a page on POSIX, 64 KiB on Windows), which is the
// window size the test sets.
std::vector<TestEntry> Entries() {
  const uint32_t window = platform::ViewAlignment();
  std::vector<TestEntry> entries = {{"small.bin", "a small entry"},
                                    {"large.bin", Incompressible(3 * size_t(window), 7)}};
  // Enough long names that the directory needs more than one window (each record takes more
  // than 32 bytes).
  for (uint32_t i = 0; i < window / 32; ++i) {
    entries.push_back({"sets\\a-rather-long-folder-name\\item-" + std::to_string(i) + ".img",
                       "item " + std::to_string(i)});
  }
  return entries;
}

// Loads `name` from `manager` into `content`; false when the open fails.
bool Load(CPackageManager& manager, const std::string& name, std::string* content) {
  CStream* stream = manager.OpenFile(name.c_str(), OPEN_READ, true);
  if (stream == nullptr) return false;
  content->assign(size_t(stream->Size()), '\0');
  const unsigned got =
      content->empty() ? 0 : stream->Read(&(*content)[0], unsigned(content->size()));
  stream->Close();
  content->resize(got);
  return true;
}

class ReadFaultTest : public ::testing::TestWithParam<FileOperation> {
 protected:
  void SetUp() override {
    path_ = dir_.File("p.pkg");
    WriteFile(path_, PackageBytes(entries_));
  }

  // Fresh views for every try: the reader's cached windows are let go, so that the next read maps
  // again.
  void ForgetViews(CPackageManager& manager) {
    for (CMappedPackage* reader : manager.Readers()) CViewCache::Shared().Forget(reader);
  }

  TempDir dir_;
  std::string path_;
  // A manager made with a path where nothing is mounts nothing and fills its pools.
  const std::string nothing_ = dir_.File("nothing.pkg");
  const std::vector<TestEntry> entries_ = Entries();
  // One page a window, a few windows in all.
  ScopedViewLimits limits_{platform::ViewAlignment(), 4 * uint64_t(platform::ViewAlignment())};
};

TEST_P(ReadFaultTest, AMountIndexesEveryNameOrFailsChangingNothing) {
  const FileOperation operation = GetParam();
  int n = 1;
  for (; n < kMostTries; ++n) {
    SCOPED_TRACE(std::string(OperationName(operation)) + " " + std::to_string(n));
    FaultFileSystem files(operation, n);
    CPackageManager manager(nothing_.c_str());
    const Status mounted = manager.MountPackage(path_.c_str(), files);
    const bool firedInMount = files.Fired();
    files.Arm(operation, 0);  // the loads that check the mount meet no fault
    if (!mounted.ok()) {
      EXPECT_TRUE(firedInMount) << mounted.Message();
      EXPECT_TRUE(manager.Packages().empty());
      EXPECT_EQ(0u, manager.Index().Size());
      EXPECT_NE(0, mounted.osError()) << mounted.Message();
      continue;
    }
    EXPECT_EQ(entries_.size(), manager.Index().Size());
    // Entries of both kinds, and the last record of the directory.
    for (const TestEntry& entry : {entries_[0], entries_[1], entries_.back()}) {
      std::string content;
      ASSERT_TRUE(Load(manager, entry.name, &content)) << entry.name;
      EXPECT_EQ(entry.content, content) << entry.name;
    }
    ForgetViews(manager);
    if (!firedInMount) break;
  }
  EXPECT_LT(n, kMostTries);
  EXPECT_GT(n, 1) << "the mount never made a " << OperationName(operation);
}

TEST_P(ReadFaultTest, ALoadGivesTheExactContentOrNothing) {
  const FileOperation operation = GetParam();
  FaultFileSystem files(operation, 0);
  CPackageManager manager(nothing_.c_str());
  ASSERT_TRUE(manager.MountPackage(path_.c_str(), files).ok());
  for (const TestEntry& entry : entries_) {
    // Only the two kinds of entry matter: one that a window shows, one longer than a window.
    if (entry.name != "small.bin" && entry.name != "large.bin") continue;
    int n = 1;
    bool failedOnce = false;
    for (; n < kMostTries; ++n) {
      SCOPED_TRACE(entry.name + ", " + OperationName(operation) + " " + std::to_string(n));
      ForgetViews(manager);
      files.Arm(operation, n);
      std::string content;
      if (Load(manager, entry.name, &content)) {
        EXPECT_EQ(entry.content, content);
      } else {
        EXPECT_TRUE(files.Fired());
        failedOnce = true;
      }
      if (!files.Fired()) break;
    }
    EXPECT_LT(n, kMostTries);
    // Opens are the mount's alone. An entry a window shows is read through a mapped view; one
    // longer than a window is read from the file.
    const bool large = entry.name == "large.bin";
    const bool makes = (operation == FileOperation::kRead && large) ||
                       (operation == FileOperation::kMap && !large);
    EXPECT_EQ(makes, n > 1) << entry.name << ": " << OperationName(operation);
    // A failed read has nothing to fall back on.
    if (operation == FileOperation::kRead && large) {
      EXPECT_TRUE(failedOnce);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, ReadFaultTest,
                         ::testing::Values(FileOperation::kOpen, FileOperation::kRead,
                                           FileOperation::kMap),
                         [](const ::testing::TestParamInfo<FileOperation>& param) {
                           return std::string(OperationName(param.param));
                         });

}  // namespace
