// Package builds with each open, read, write, seek, close and folder-search step failed in turn:
// the n-th one, for every n until the build succeeds (the source files are opened, sought and read
// through the same file system as the package). A build makes a new file, so there is no earlier
// file to keep; what matters is that no failure passes unreported (it fails the build or is told
// to the observer), that nothing is left open, and that an uninterrupted build is unchanged.
#include <gtest/gtest.h>

#include <string>

#include "authoring/package_builder.h"
#include "authoring/package_tools.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

using platform::FileOperation;
using testing_support::FailEachStep;
using testing_support::FaultFileSystem;
using testing_support::OpenDescriptors;
using testing_support::OperationName;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// No build needs more tries than this; a loop that reaches it has lost its way.
constexpr int kMostTries = 1000;

const FileOperation kBuildFaults[] = {FileOperation::kOpen,  FileOperation::kRead,
                                      FileOperation::kWrite, FileOperation::kSeek,
                                      FileOperation::kClose, FileOperation::kList};

class BuildFaultTest : public ::testing::TestWithParam<FileOperation> {};

// Counts what a build reports left out.
class LeftOutCounter : public CBuildObserver {
 public:
  void Skipped(const char*, const char*) override { ++leftOut; }
  int leftOut = 0;
};

TEST_P(BuildFaultTest, EachFailedStepFailsTheBuild) {
  const FileOperation operation = GetParam();
  TempDir dir;
  const std::string source = dir.File("src");
  WriteFile(source + "/a.txt", std::string(5000, 'a'));
  WriteFile(source + "/b/c.txt", "c");
  const std::string package = dir.File("out.pkg");
  ASSERT_TRUE(MakePkg_Tool(dir.File("expected.pkg").c_str(), source.c_str()).ok());
  const std::string expected = ReadFile(dir.File("expected.pkg"));

  const int descriptorsBefore = OpenDescriptors();
  const int steps = FailEachStep(operation, kMostTries, [&](FaultFileSystem& system) {
    LeftOutCounter observer;
    const respack::Status status = MakePkg_Tool(package.c_str(), source.c_str(), &observer, system);
    if (!system.Fired()) {
      ASSERT_TRUE(status.ok()) << status.Message();
      EXPECT_EQ(expected, ReadFile(package));
      return;
    }
    // A failed write of packed bytes leaves the entry out (the observer is told) and the build
    // goes on; every other failure fails the build.
    if (status.ok()) {
      // The observer is told of what is left out. A search broken off after its last item
      // loses nothing, yet it is reported all the same.
      EXPECT_GT(observer.leftOut, 0);
      if (operation != FileOperation::kList) {
        EXPECT_NE(expected, ReadFile(package));
      }
    } else {
      EXPECT_FALSE(status.Message().empty());
    }
    // Neither the package nor a source file is left open.
    EXPECT_EQ(descriptorsBefore, OpenDescriptors());
  });
  EXPECT_GT(steps, 0) << "the build never made a " << OperationName(operation);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, BuildFaultTest, ::testing::ValuesIn(kBuildFaults),
                         [](const ::testing::TestParamInfo<FileOperation>& param) {
                           return std::string(OperationName(param.param));
                         });

}  // namespace
