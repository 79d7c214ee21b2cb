// Mounting, the configuration step and disk opens refuse a FIFO at once instead of waiting for a
// writer that never comes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/package_manager.h"
#include "manager_support.h"
#include "stream/stream.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

using manager_support::MountedPaths;
using testing_support::FinishesWithoutBlocking;
using testing_support::PackageBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each test gets a scratch folder holding a FIFO named pipe.pkg and a valid one-entry package
// good.pkg; the whole test is skipped where MakeFifo fails.
class NonRegularFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = dir_.File("pipe.pkg");
    if (!platform::MakeFifo(fifo_.c_str())) GTEST_SKIP() << "this platform has no FIFOs";
    WriteFile(dir_.File("good.pkg"), PackageBytes({{"x", "1"}}));
  }

  TempDir dir_;
  std::string fifo_;
};

TEST_F(NonRegularFileManagerTest, MountingAFifoFails) {
  // The package path names no file, so the FIFO is the only mount attempted.
  CPackageManager manager("no-such-package");
  // Starts true so that a call that never got to set it cannot pass as a refusal.
  bool mounted = true;
  ASSERT_TRUE(
      FinishesWithoutBlocking([&] { mounted = manager.MountPackage(fifo_.c_str()).ok(); }, fifo_));
  EXPECT_FALSE(mounted);
  EXPECT_TRUE(MountedPaths(manager).empty());
}

TEST_F(NonRegularFileManagerTest, OpeningAFifoFromDiskFails) {
  CPackageManager manager("no-such-package");
  CStream* stream = nullptr;
  ASSERT_TRUE(FinishesWithoutBlocking(
      [&] { stream = manager.OpenFile(fifo_.c_str(), OPEN_READ, true); }, fifo_));
  EXPECT_EQ(nullptr, stream);
  // Closed only if an open wrongly succeeded, so that the stream goes back to its pool.
  if (stream != nullptr) stream->Close();
}

TEST_F(NonRegularFileManagerTest, AConfigurationWordNamingAFifoIsSkipped) {
  WriteFile(dir_.File("package.cfg"), "pipe.pkg good.pkg\n");
  std::vector<std::string> mounted;
  ASSERT_TRUE(FinishesWithoutBlocking(
      [&] {
        CPackageManager manager(dir_.path().string().c_str(), "package.cfg");
        mounted = MountedPaths(manager);
      },
      fifo_));
  // The FIFO word is skipped and the later word still mounts. The mounted path is the
  // configuration directory with its backslash, followed by the word.
  EXPECT_EQ(std::vector<std::string>{dir_.path().string() + "\\good.pkg"}, mounted);
}

TEST_F(NonRegularFileManagerTest, AConfigurationFileThatIsAFifoMountsNothing) {
  // Seeded non-empty, so that an empty result proves the lambda ran and the manager mounted
  // nothing.
  std::vector<std::string> mounted{"not run"};
  ASSERT_TRUE(FinishesWithoutBlocking(
      [&] {
        CPackageManager manager(dir_.path().string().c_str(), "pipe.pkg");
        mounted = MountedPaths(manager);
      },
      fifo_));
  EXPECT_TRUE(mounted.empty());
}

}  // namespace
