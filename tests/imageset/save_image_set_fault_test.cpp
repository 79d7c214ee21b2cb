// Whole-file saves with each open, write, flush, sync, close, attribute change and rename failed in
// turn: the n-th one, for every n until the save succeeds. Each failure is reported; a failure
// before the move keeps the earlier file, and none leaves a temporary file or a descriptor behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageset/image_set_test_util.h"
#include "imageset/save_image_set.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

using imageset_testing::MakeImage;
using imageset_testing::Pointers;
using imageset_testing::TestImage;
using platform::FileOperation;
using testing_support::FailEachStep;
using testing_support::FaultFileSystem;
using testing_support::FolderNames;
using testing_support::OpenDescriptors;
using testing_support::OperationName;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// No operation needs more tries than this; a loop that reaches it has lost its way.
constexpr int kMostTries = 1000;

const FileOperation kSaveFaults[] = {
    FileOperation::kOpen,  FileOperation::kWrite,      FileOperation::kFlush, FileOperation::kSync,
    FileOperation::kClose, FileOperation::kAttributes, FileOperation::kRename};

class SaveFaultTest : public ::testing::TestWithParam<FileOperation> {};

TEST_P(SaveFaultTest, EachFailedStepFailsTheSaveAndKeepsTheEarlierFile) {
  const FileOperation operation = GetParam();
  std::vector<TestImage> images = {MakeImage(3, 2, 8, 2, 1), MakeImage(5, 4, 20, 0, 2)};
  std::vector<void*> pointers = Pointers(images);
  const std::vector<uint32_t> values = {7, 9};
  TempDir dir;
  const std::string path = dir.File("set.img");
  // What a save that succeeds writes.
  ASSERT_TRUE(SaveImageSet(dir.File("expected.img").c_str(), 2, values.data(), pointers.data(),
                           platform::DefaultFileSystem())
                  .ok());
  const std::string expected = ReadFile(dir.File("expected.img"));
  const std::string earlier = "the earlier file";

  const int descriptorsBefore = OpenDescriptors();
  const int steps = FailEachStep(operation, kMostTries, [&](FaultFileSystem& system) {
    WriteFile(path, earlier);
    const respack::Status status =
        SaveImageSet(path.c_str(), 2, values.data(), pointers.data(), system);
    if (!system.Fired()) {
      ASSERT_TRUE(status.ok()) << status.Message();
      EXPECT_EQ(expected, ReadFile(path));
      return;
    }
    EXPECT_FALSE(status.ok());
    if (status.code() == respack::StatusCode::kSyncFailed && status.subject() != path &&
        status.subject().find(".~respack-") == std::string::npos) {
      // Only the folder's flush after the move failed: the new content is in place, whole, and
      // the save says that the move may not survive a power cut.
      EXPECT_EQ(expected, ReadFile(path));
    } else {
      EXPECT_EQ(earlier, ReadFile(path));
    }
    // No temporary file is left beside the target.
    EXPECT_EQ((std::vector<std::string>{"expected.img", "set.img"}), FolderNames(dir.path()));
    // Nor is anything left open.
    EXPECT_EQ(descriptorsBefore, OpenDescriptors());
  });
  EXPECT_GT(steps, 0) << "the save never made a " << OperationName(operation);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SaveFaultTest, ::testing::ValuesIn(kSaveFaults),
                         [](const ::testing::TestParamInfo<FileOperation>& param) {
                           return std::string(OperationName(param.param));
                         });

}  // namespace
