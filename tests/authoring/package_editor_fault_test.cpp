// Each editor operation (add a new entry, replace one, delete one) with each write, flush, sync,
// close and resize (the reserve of an add, the cut of a delete) failed in turn: the n-th one, for
// every n until the operation succeeds.
//
// What a failure keeps, as the editor promises it (see CPackage):
// - Every failure answers failure and leaves the manager's tree list as it was, and leaves no file
//   open and no memory allocated.
// - An add or replace that fails before its packed bytes are in the file (the reserve, the
//   packed-bytes write) leaves the package byte for byte as it was.
// - A failure after the last byte was written (the flush, the final sync, the close) leaves the
//   new package in the file.
// - Any other failure edits in place with no way back: the package may be left damaged. Only the
//   bytes before the first byte the operation overwrites are promised: for an add or replace the
//   header and the data region (everything before the old directory); for a delete the header and
//   everything before the removed entry's packed bytes, since the delete moves the rest of the file
//   down in place, one committed 1000-byte chunk at a time, before it writes the new directory and
//   header. A delete interrupted during that move leaves entries stored after the removed one
//   shifted while the directory still gives their old offsets.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "authoring/package_editor.h"
#include "authoring/tree_records.h"
#include "authoring_test_support.h"
#include "manager/package_manager.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

using authoring_test::ReadPackage;
using platform::FileOperation;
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
    const ReadBack back = ReadPackage(Prepared());
    dataEnd_ = back.header.directoryOffset;
    removedStart_ = back.directory[1].offset;  // B's packed bytes
  }

  using ReadBack = authoring_test::ReadBack;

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

  // The first byte the edit overwrites: the old directory for an add, B's bytes for a delete.
  uint32_t FirstOverwritten() const {
    return GetParam().edit == Edit::kDelete ? removedStart_ : dataEnd_;
  }

  TempDir dir_;
  std::string package_;
  std::string original_;
  uint32_t dataEnd_ = 0;
  uint32_t removedStart_ = 0;
};

TEST_P(PackageEditorFaultTest, EachFailedStepFailsTheEditAndKeepsWhatIsPromised) {
  const FaultCase c = GetParam();
  const bool adding = c.edit != Edit::kDelete;

  // The edit without a failure: the package it makes, and how many operations of the kind it
  // makes (the last sync is the save's; the others commit the chunks of a delete's move).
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
  int n = 1;
  for (; n < kMostTries; ++n) {
    FaultFileSystem system(c.operation, n);
    CPackageManager manager(nullptr);
    const respack::Status status = Run(system, manager);
    if (!system.Fired()) {
      ASSERT_TRUE(status.ok()) << status.Message();
      EXPECT_EQ(expected, ReadFile(package_));
      break;
    }
    SCOPED_TRACE(EditName(c.edit) + ": " + OperationName(c.operation) + " " + std::to_string(n));
    EXPECT_FALSE(status.ok());
    // The failure names the package and carries the system's error.
    EXPECT_EQ(package_, status.subject());
    EXPECT_NE(0, status.osError());
    EXPECT_EQ(int32_t(kEntries.size()), manager.Tree().count);
    EXPECT_EQ(descriptorsBefore, OpenDescriptors());

    const std::string now = ReadFile(package_);
    const bool beforeOverwriting = adding && (c.operation == FileOperation::kResize ||
                                              (c.operation == FileOperation::kWrite && n == 1));
    const bool afterLastByte = c.operation == FileOperation::kFlush ||
                               c.operation == FileOperation::kClose ||
                               (c.operation == FileOperation::kSync && n == operations);
    if (beforeOverwriting) {
      EXPECT_EQ(original_, now);
    } else if (afterLastByte) {
      EXPECT_EQ(expected, now);
    } else {
      ASSERT_GE(now.size(), FirstOverwritten());
      EXPECT_EQ(original_.substr(0, FirstOverwritten()), now.substr(0, FirstOverwritten()));
    }
  }
  EXPECT_LT(n, kMostTries);
  EXPECT_GT(n, 1) << "the edit never made a " << OperationName(c.operation);
  EXPECT_EQ(operations, n - 1);
}

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (Edit edit : {Edit::kAdd, Edit::kReplace, Edit::kDelete}) {
    for (FileOperation operation :
         {FileOperation::kWrite, FileOperation::kFlush, FileOperation::kSync, FileOperation::kClose,
          FileOperation::kResize}) {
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
