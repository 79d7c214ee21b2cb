// Whole-file copies, permission copies, moves, removals and folder flushes: the platform functions
// and the FileSystem operations over them, each of which asks the file system's Fault first.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using platform::FileOperation;
using respack::Status;
using respack::StatusCode;
using testing_support::FaultFileSystem;
using testing_support::FolderNames;
using testing_support::Incompressible;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each test starts from a fresh temporary folder holding exactly a.bin, with source_, and b.bin,
// with a short text; the folder checks below expect only these two names.
class FileCopyTest : public ::testing::Test {
 protected:
  FileCopyTest() {
    // Larger than any one read or copy step, with an odd tail.
    WriteFile(dir_.File("a.bin"), source_);
    WriteFile(dir_.File("b.bin"), "the other file");
  }

  TempDir dir_;
  // 3 * 65536 + 123 = 196731 bytes: three whole 65536-byte steps and a 123-byte tail.
  const std::string source_ = Incompressible(3 * 65536 + 123, 7);
};

TEST_F(FileCopyTest, ACopyHoldsEveryByteOfTheFile) {
  ASSERT_TRUE(platform::CopyWholeFile(dir_.File("a.bin").c_str(), dir_.File("c.bin").c_str()));
  // Compared with == inside EXPECT_TRUE, so a failure does not print both 196731-byte strings.
  EXPECT_TRUE(ReadFile(dir_.File("c.bin")) == source_);
  // An empty file copies as an empty file.
  WriteFile(dir_.File("empty.bin"), "");
  ASSERT_TRUE(
      platform::CopyWholeFile(dir_.File("empty.bin").c_str(), dir_.File("empty2.bin").c_str()));
  EXPECT_EQ("", ReadFile(dir_.File("empty2.bin")));
}

TEST_F(FileCopyTest, ACopyNeverOverwritesAndLeavesNothingWhenItFails) {
  // A file already there stays as it was.
  EXPECT_FALSE(platform::CopyWholeFile(dir_.File("a.bin").c_str(), dir_.File("b.bin").c_str()));
  EXPECT_EQ("the other file", ReadFile(dir_.File("b.bin")));
  // A missing source makes nothing.
  EXPECT_FALSE(
      platform::CopyWholeFile(dir_.File("missing.bin").c_str(), dir_.File("d.bin").c_str()));
  // Neither failed copy left a partial destination or any other file: the folder still lists only
  // the fixture's two files.
  EXPECT_EQ((std::vector<std::string>{"a.bin", "b.bin"}), FolderNames(dir_.path()));
}

TEST_F(FileCopyTest, FolderFlushesSucceedOnAFolderAndFailOnNothing) {
  EXPECT_TRUE(platform::SyncFolderToDisk(dir_.path().string().c_str()));
#if !defined(_WIN32)
  // Windows writes moves through instead, and has nothing to flush.
  EXPECT_FALSE(platform::SyncFolderToDisk(dir_.File("no-such-folder").c_str()));
#endif
}

#if !defined(_WIN32)
TEST_F(FileCopyTest, PermissionsAreCopied) {
  fs::permissions(dir_.File("a.bin"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(
      platform::CopyFilePermissions(dir_.File("a.bin").c_str(), dir_.File("b.bin").c_str()));
  // The whole permission set of the destination must equal the source's, not just the bits set
  // above.
  EXPECT_EQ(fs::status(dir_.File("a.bin")).permissions(),
            fs::status(dir_.File("b.bin")).permissions());
}
#endif

// One FileSystem operation, the kind of fault it asks about and what it does to the folder.
struct FileSystemCase {
  const char* name;
  FileOperation kind;
  std::function<Status(platform::FileSystem&, const TempDir&)> run;
  std::vector<std::string> namesAfter;
};

// Replace moves a.bin onto b.bin, so only b.bin is left; Remove deletes b.bin; CopyPermissions and
// SyncFolder change no names.
const FileSystemCase kCases[] = {
    {"Copy",
     FileOperation::kCopy,
     [](platform::FileSystem& system, const TempDir& dir) {
       return system.Copy(dir.File("a.bin").c_str(), dir.File("c.bin").c_str());
     },
     {"a.bin", "b.bin", "c.bin"}},
    {"Replace",
     FileOperation::kRename,
     [](platform::FileSystem& system, const TempDir& dir) {
       return system.Replace(dir.File("a.bin").c_str(), dir.File("b.bin").c_str());
     },
     {"b.bin"}},
    {"Remove",
     FileOperation::kRemove,
     [](platform::FileSystem& system, const TempDir& dir) {
       return system.Remove(dir.File("b.bin").c_str());
     },
     {"a.bin"}},
    {"CopyPermissions",
     FileOperation::kAttributes,
     [](platform::FileSystem& system, const TempDir& dir) {
       return system.CopyPermissions(dir.File("a.bin").c_str(), dir.File("b.bin").c_str());
     },
     {"a.bin", "b.bin"}},
    {"SyncFolder",
     FileOperation::kSync,
     [](platform::FileSystem& system, const TempDir& dir) {
       return system.SyncFolder(dir.path().string().c_str());
     },
     {"a.bin", "b.bin"}},
};

TEST_F(FileCopyTest, EachOperationAsksItsFaultFirstAndChangesNothingWhenFailed) {
  for (const FileSystemCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // With 1 the test expects the operation to fail and Fired() to be true; with 0 it expects
    // success and exactly one counted check of that kind.
    FaultFileSystem failing(c.kind, 1);
    const Status failed = c.run(failing, dir_);
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failing.Fired());
    // A failed operation must leave both names and both contents exactly as the fixture made them.
    EXPECT_EQ((std::vector<std::string>{"a.bin", "b.bin"}), FolderNames(dir_.path()));
    EXPECT_TRUE(ReadFile(dir_.File("a.bin")) == source_);
    EXPECT_EQ("the other file", ReadFile(dir_.File("b.bin")));

    FaultFileSystem passing(c.kind, 0);
    EXPECT_TRUE(c.run(passing, dir_).ok());
    EXPECT_EQ(1, passing.Count());
    EXPECT_EQ(c.namesAfter, FolderNames(dir_.path()));
    // The folder as it was, for the next case.
    for (const std::string& name : FolderNames(dir_.path())) fs::remove(dir_.path() / name);
    WriteFile(dir_.File("a.bin"), source_);
    WriteFile(dir_.File("b.bin"), "the other file");
  }
}

TEST_F(FileCopyTest, FailuresTheSystemReportsCarryTheirCodeAndPath) {
  platform::FileSystem& system = platform::DefaultFileSystem();
  // Each operation on a file that is not there.
  const std::string missing = dir_.File("missing.bin");
  // A failed copy names its destination as the subject, not the missing source.
  const Status copy = system.Copy(missing.c_str(), dir_.File("c.bin").c_str());
  EXPECT_EQ(StatusCode::kCopyFailed, copy.code());
  EXPECT_EQ(dir_.File("c.bin"), copy.subject());
  // The system's own error number is kept in the status, so it is never zero here.
  EXPECT_NE(0, copy.osError());
  EXPECT_EQ(StatusCode::kRemoveFailed, system.Remove(missing.c_str()).code());
  EXPECT_EQ(StatusCode::kRenameFailed,
            system.Replace(missing.c_str(), dir_.File("b.bin").c_str()).code());
  EXPECT_EQ(StatusCode::kAttributesFailed,
            system.CopyPermissions(missing.c_str(), dir_.File("b.bin").c_str()).code());
  // None of these four failures created a file.
  EXPECT_EQ((std::vector<std::string>{"a.bin", "b.bin"}), FolderNames(dir_.path()));
}

}  // namespace
