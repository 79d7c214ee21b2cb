// Each editor operation (add a new entry, replace one, delete one) with each step of its
// transaction failed in turn: the open of the copy, the copy itself, every write, flush, sync,
// close and resize, the attributes and the move. The n-th one, for every n until the operation
// succeeds.
//
// What a failure keeps, as the edit session promises it:
// - Every failure answers failure naming the package, with the system's error, leaves the
//   manager's tree list as it was, and leaves no file open and no temporary file behind.
// - A failure before the new package is moved into place leaves the package byte for byte as it
//   was.
// - Only the flush of the folder after the move can fail with the new package in place (it is
//   reported, since the move might not survive a power cut).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "authoring/package_editor.h"
#include "authoring/package_tools.h"
#include "authoring/tree_records.h"
#include "authoring_test_support.h"
#include "manager/package_manager.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

using platform::FileOperation;
using testing_support::FailEachStep;
using testing_support::FaultFileSystem;
using testing_support::Incompressible;
using testing_support::OpenDescriptors;
using testing_support::OperationName;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

namespace {

// No operation needs more tries than this; a loop that reaches it has lost its way.
constexpr int kMostTries = 1000;

// Entries large enough that deleting "B" moves a tail of several 1000-byte chunks.
const std::vector<TestEntry> kEntries = {
    {"A", "first entry"}, {"B", Incompressible(3000, 1)}, {"C", Incompressible(2500, 2)}};

enum class Edit { kAdd, kReplace, kDelete };

struct FaultCase {
  Edit edit;
  FileOperation operation;
};

std::string EditName(Edit edit) {
  switch (edit) {
    case Edit::kAdd:
      return "Add";
    case Edit::kReplace:
      return "Replace";
    case Edit::kDelete:
      return "Delete";
  }
  return "Edit";
}

// For gtest's messages.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << EditName(c.edit) << " with a failed " << OperationName(c.operation);
}

class PackageEditorFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    package_ = dir_.File("p.pkg");
    WriteFile(dir_.File("new.bin"), Incompressible(1500, 3));
    original_ = PackageBytes(kEntries);
    Prepared();
  }

  // Writes the original package and returns its path.
  const std::string& Prepared() {
    WriteFile(package_, original_);
    return package_;
  }

  // Runs the case's edit on the original package through `system`; a manager whose tree holds a
  // record of every entry, so that a tree change made by a failed edit shows.
  respack::Status Run(platform::FileSystem& system, CPackageManager& manager) {
    Prepared();
    for (const TestEntry& entry : kEntries) {
      authoring::AppendTreeRecord(manager.Tree(), entry.name.c_str(), 0);
    }
    switch (GetParam().edit) {
      case Edit::kAdd:
        return AddPkgFile_Tool(package_.c_str(), dir_.File("new.bin").c_str(), "D", manager,
                               system);
      case Edit::kReplace:
        return AddPkgFile_Tool(package_.c_str(), dir_.File("new.bin").c_str(), "B", manager,
                               system);
      case Edit::kDelete:
        return DelPkgFile_Tool(package_.c_str(), "B", manager, system);
    }
    return respack::Status();
  }

  TempDir dir_;
  std::string package_;
  std::string original_;
};

TEST_P(PackageEditorFaultTest, EachFailedStepFailsTheEditAndKeepsWhatIsPromised) {
  const FaultCase c = GetParam();

  // The edit without a failure: the package it makes, and how many operations of the kind it
  // makes.
  std::string expected;
  int operations = 0;
  {
    FaultFileSystem counting(c.operation, 0);
    CPackageManager manager(nullptr);
    ASSERT_TRUE(Run(counting, manager).ok());
    expected = ReadFile(package_);
    operations = counting.Count();
  }
  ASSERT_NE(original_, expected);

  const int descriptorsBefore = OpenDescriptors();
  const int steps = FailEachStep(c.operation, kMostTries, [&](FaultFileSystem& system) {
    CPackageManager manager(nullptr);
    const respack::Status status = Run(system, manager);
    if (!system.Fired()) {
      ASSERT_TRUE(status.ok()) << status.Message();
      EXPECT_EQ(expected, ReadFile(package_));
      return;
    }
    SCOPED_TRACE(EditName(c.edit));
    EXPECT_FALSE(status.ok());
    // The failure names the package (or, after the move, its folder) and carries the system's
    // error.
    if (status.code() != respack::StatusCode::kSyncFailed || status.subject() == package_) {
      EXPECT_EQ(package_, status.subject());
    }
    EXPECT_NE(0, status.osError());
    EXPECT_EQ(int32_t(kEntries.size()), manager.Tree().count);
    EXPECT_EQ(descriptorsBefore, OpenDescriptors());

    const std::string now = ReadFile(package_);
    const bool afterTheMove = c.operation == FileOperation::kSync &&
                              status.code() == respack::StatusCode::kSyncFailed &&
                              status.subject() != package_;
    EXPECT_EQ(afterTheMove ? expected : original_, now);
    EXPECT_EQ((std::vector<std::string>{"new.bin", "p.pkg"}),
              testing_support::FolderNames(dir_.path()));
  });
  EXPECT_GT(steps, 0) << "the edit never made a " << OperationName(c.operation);
  EXPECT_EQ(operations, steps);
}

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (Edit edit : {Edit::kAdd, Edit::kReplace, Edit::kDelete}) {
    for (FileOperation operation :
         {FileOperation::kOpen, FileOperation::kCopy, FileOperation::kWrite, FileOperation::kFlush,
          FileOperation::kSync, FileOperation::kClose, FileOperation::kResize,
          FileOperation::kAttributes, FileOperation::kRename}) {
      // An add writes to its private copy without taking room ahead: it resizes nothing (a full
      // disk fails the write, which is among the steps).
      if (operation == FileOperation::kResize && edit != Edit::kDelete) continue;
      cases.push_back({edit, operation});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, PackageEditorFaultTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           return EditName(param.param.edit) + OperationName(param.param.operation);
                         });

}  // namespace
