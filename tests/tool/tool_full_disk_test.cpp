// Commands that change a package on a disk that fills up while they write: the package lives on a
// small file system of its own (a tmpfs of a few hundred KB, mounted by a child process in user
// and mount namespaces of its own), and the tool runs there. A command that runs out of room must
// fail with a message and leave the old package, with no temporary file; one that has room must
// make the new package.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/testing_support.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using testing_support::Incompressible;
using namespace tool_testing;

namespace {

// Run from inside the package's folder: the files to pack lie one folder up.
struct FullDiskCommand {
  const char* name;
  std::vector<std::string> arguments;
  // The message names the system's reason ("No space left on device"). The builder reports only
  // the files it could not write.
  bool namesReason;
};

const FullDiskCommand kCommands[] = {
    {"Create", {"create", "-C", "..", "p.pkg", "next"}, false},
    {"AddNew", {"add", "p.pkg", "../big.bin", "--as", "extra\\big.bin"}, true},
    {"Replace", {"add", "p.pkg", "../big.bin", "--as", "SRC/F1.BIN"}, true},
    {"Delete", {"delete", "p.pkg", "src\\f2.bin"}, true},
    {"Compact", {"compact", "p.pkg"}, true},
};

// Room on the small file system beyond the old package, as shares of the new package's size: from
// far too little to enough for both packages at once, which an edit needs.
const double kRoom[] = {0.05, 0.5, 0.9, 1.0, 1.05, 1.1, 1.2, 1.4};

// Runs the tool with `arguments` on a tmpfs of `bytes` holding a copy of `package` as p.pkg, and
// copies back the package, the tool's standard error and exit code, and the folder's listing
// into `outFolder`.
platform::SmallFileSystemRun RunToolOnSmallFileSystem(const std::string& mountPoint, uint64_t bytes,
                                                      const std::string& package,
                                                      const std::vector<std::string>& arguments,
                                                      const std::string& outFolder, int* exitCode) {
  const std::string script =
      "cp \"$0\" p.pkg || exit 93\n"
      "\"$@\" > /dev/null 2> \"$OUT/err.txt\"\n"
      "echo $? > \"$OUT/exit.txt\"\n"
      "cp p.pkg \"$OUT/result.pkg\"\n"
      "ls -A > \"$OUT/listing.txt\"\n";
  std::vector<std::string> command = {"/bin/sh", "-c", script, package, RESPACK_TOOL_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return platform::RunOnSmallFileSystem(mountPoint, bytes, command,
                                        {"OUT=" + outFolder, "PATH=/usr/bin:/bin"}, exitCode);
}

class ToolFullDiskTest : public InScratchFolder<::testing::TestWithParam<FullDiskCommand>> {
 protected:
  void SetUp() override {
#if !defined(__linux__)
    GTEST_SKIP() << "a small file system of the test's own is made with Linux namespaces";
#endif
    for (uint32_t i = 0; i < 8; ++i) {
      WriteFile("src/f" + std::to_string(i) + ".bin", Incompressible(40000, i));
      WriteFile("next/g" + std::to_string(i) + ".bin", Incompressible(45000, 100 + i));
    }
    WriteFile("big.bin", Incompressible(100000, 999));
    EXPECT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
    // Dead space for compact to reclaim: one entry replaced.
    EXPECT_EQ(0, RunTool({"add", "p.pkg", "big.bin", "--as", "src\\f5.bin"}).exitCode);
    fs::rename("p.pkg", "old.pkg");
    oldBytes_ = ReadFile("old.pkg");

    // The new package, made on the ordinary disk from the same folder layout.
    fs::create_directories("reference");
    fs::copy_file("old.pkg", "reference/p.pkg");
    {
      ScopedCurrentDirectory inside("reference");
      EXPECT_EQ(0, RunTool(GetParam().arguments).exitCode);
    }
    newBytes_ = ReadFile("reference/p.pkg");
    EXPECT_NE(oldBytes_, newBytes_);
    fs::create_directories("mnt");
  }

  std::string oldBytes_;
  std::string newBytes_;
};

TEST_P(ToolFullDiskTest, RunningOutOfRoomLeavesTheOldPackageAndSaysSo) {
  constexpr uint64_t kPage = 4096;
  int failed = 0;
  bool firstFailed = false;
  bool lastSucceeded = false;
  for (const double share : kRoom) {
    // tmpfs counts whole pages: the old package's, then the room.
    const uint64_t oldPages = (oldBytes_.size() + kPage - 1) / kPage;
    const uint64_t roomPages = uint64_t(double(newBytes_.size()) * share) / kPage;
    const uint64_t size = (oldPages + roomPages) * kPage;
    const std::string when = "a file system of " + std::to_string(size) + " bytes";
    const std::string out = (dir_.path() / "out").string();
    fs::remove_all(out);
    fs::create_directories(out);
    int child = -1;
    const platform::SmallFileSystemRun run = RunToolOnSmallFileSystem(
        (dir_.path() / "mnt").string(), size, (dir_.path() / "old.pkg").string(),
        GetParam().arguments, out, &child);
    if (run != platform::SmallFileSystemRun::kRan) {
      GTEST_SKIP() << "this machine cannot make a small file system for the test ("
                   << platform::DescribeSmallFileSystemRun(run) << ")";
    }
    ASSERT_EQ(0, child) << when << ": the shell did not run the tool";
    const std::string result = ReadFile(out + "/result.pkg");
    const int exitCode = std::stoi(ReadFile(out + "/exit.txt"));
    const std::string errors = ReadFile(out + "/err.txt");
    EXPECT_EQ("p.pkg\n", ReadFile(out + "/listing.txt")) << when << ": files left behind";
    if (exitCode == 0) {
      EXPECT_TRUE(result == newBytes_) << when << ": reported success without the new package";
    } else {
      ++failed;
      EXPECT_EQ(1, exitCode) << when << ": " << errors;
      EXPECT_TRUE(result == oldBytes_) << when << ": a failed command changed the package";
      EXPECT_NE(std::string::npos, errors.find("p.pkg")) << when << ": no message: " << errors;
      if (GetParam().namesReason) {
        EXPECT_NE(std::string::npos, errors.find(std::strerror(ENOSPC))) << when << ": " << errors;
      }
    }
    if (share == kRoom[0]) firstFailed = exitCode != 0;
    lastSucceeded = exitCode == 0;
  }
  // The smallest file system has no room for the new package beside the old one; the largest has.
  EXPECT_TRUE(firstFailed);
  EXPECT_TRUE(lastSucceeded);
  std::printf("%s: %d of %zu file system sizes were too small\n", GetParam().name, failed,
              sizeof(kRoom) / sizeof(kRoom[0]));
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolFullDiskTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<FullDiskCommand>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
