// respack create and the files it does not pack: a file it has to leave out fails the command and
// leaves any package already there as it was; what the user excludes, and FIFOs and sockets, which
// hold no file to pack, are left out without failing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/testing_support.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using testing_support::FolderNames;
using namespace tool_testing;

namespace {

struct LeftOutCase {
  const char* title;
  // Adds items to "src" (which already holds src/keep.txt); false when this platform cannot make
  // them, which skips the case. `fifo` is set to a FIFO's path when one was made.
  std::function<bool(std::string& fifo)> setUp;
  std::vector<std::string> options;  // before PACKAGE FOLDER
  int exitCode;
  // The entries of the new package when the command succeeds; when it fails, the old package
  // must be byte for byte as it was.
  std::vector<std::string> entries;
  std::vector<std::string> errors;  // what standard error must say, each in full lines
};

bool MakeTwins(std::string&) {
  WriteFile("src/Twin.txt", "upper");
  WriteFile("src/twin.txt", "lower");
  // A file system that ignores letter case holds one file under both names: no twins there.
  const std::vector<std::string> names = FolderNames("src");
  return std::count(names.begin(), names.end(), "Twin.txt") == 1 &&
         std::count(names.begin(), names.end(), "twin.txt") == 1;
}

const char kTwinLeftOut[] =
    "respack: src\\twin.txt: left out: a host could not tell its name from 'src\\Twin.txt', "
    "already packed (names differ only in letter case or separators)\n";
const char kNotWritten[] =
    "respack: p.pkg: the package could not be created: 1 file was left out (leave files out on "
    "purpose with --exclude PATTERN); any package there is unchanged\n";

const LeftOutCase kCases[] = {
    {"a case twin fails the command and keeps the old package",
     MakeTwins,
     {},
     1,
     {},
     {kTwinLeftOut, kNotWritten}},
    {"a case twin excluded by its name, which matches both twins",
     MakeTwins,
     {"--exclude", "src/TWIN.txt"},
     0,
     {"src\\keep.txt"},
     {}},
    {"several patterns, a twin's and others",
     [](std::string& fifo) {
       WriteFile("src/notes.tmp", "scratch");
       WriteFile("src/sub/more.tmp", "scratch");
       WriteFile("src/sub/data.bin", "data");
       return MakeTwins(fifo);
     },
     {"--exclude", "*.tmp", "--exclude=src\\twin.*", "-v"},
     0,
     {"src\\keep.txt", "src\\sub\\data.bin"},
     {"respack: note: src\\notes.tmp: left out: excluded by --exclude\n",
      "respack: note: src\\sub\\more.tmp: left out: excluded by --exclude\n",
      "respack: note: src\\Twin.txt: left out: excluded by --exclude\n",
      "respack: note: src\\twin.txt: left out: excluded by --exclude\n"}},
    {"a pattern that matches nothing is only noted",
     [](std::string&) { return true; },
     {"--exclude", "*.none"},
     0,
     {"src\\keep.txt"},
     {"respack: note: --exclude '*.none' matched no file\n"}},
    {"a FIFO is skipped with a note",
     [](std::string& fifo) {
       fifo = fs::absolute("src/pipe").string();
       return platform::MakeFifo("src/pipe");
     },
     {},
     0,
     {"src\\keep.txt"},
     {"respack: note: src\\pipe: skipped: not a regular file (a FIFO, socket or device)\n"}},
    {"a socket is skipped with a note",
     [](std::string&) { return platform::MakeSocketFile("src/socket"); },
     {},
     0,
     {"src\\keep.txt"},
     {"respack: note: src\\socket: skipped: not a regular file (a FIFO, socket or device)\n"}},
#if !defined(_WIN32)
    // Sparse, so it takes no room on the disk; NTFS does not make sparse files by default.
    {"a file over the 2 GiB limit fails the command and keeps the old package",
     [](std::string&) {
       WriteFile("src/huge.bin", "");
       fs::resize_file("src/huge.bin", uintmax_t(3) << 30);
       return true;
     },
     {},
     1,
     {},
     {"respack: src\\huge.bin: left out: too large for a package, which stays below 2 GiB\n",
      kNotWritten}},
    {"a file over the 2 GiB limit excluded",
     [](std::string&) {
       WriteFile("src/huge.bin", "");
       fs::resize_file("src/huge.bin", uintmax_t(3) << 30);
       return true;
     },
     {"--exclude", "*.bin"},
     0,
     {"src\\keep.txt"},
     {}},
#endif
};

// The entries `list` shows, in order.
std::vector<std::string> Entries(const std::string& package) {
  const ToolRun run = RunTool({"list", package});
  EXPECT_EQ(0, run.exitCode) << run.err;
  std::vector<std::string> names;
  for (const tool_testing::SizeLine& line : ParseSizeLines(run.out)) names.push_back(line.text);
  if (!names.empty()) names.pop_back();  // the total line
  return names;
}

TEST(ToolCreateLeftOutTest, OnlyWhatIsLeftOutOnPurposeLetsTheCommandSucceed) {
  for (const LeftOutCase& c : kCases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    ScopedCurrentDirectory here(dir.path());
    const std::string old = PackageBytes({{"old.txt", "the package that was there before"}});
    WriteFile("p.pkg", old);
    WriteFile("src/keep.txt", "kept");
    std::string fifo;
    if (!c.setUp(fifo)) {
      std::printf("skipped on this platform: %s\n", c.title);
      continue;
    }
    std::vector<std::string> arguments = {"create"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"p.pkg", "src"});
    ToolRun run;
    if (fifo.empty()) {
      run = RunTool(arguments);
    } else {
      ASSERT_TRUE(
          testing_support::FinishesWithoutBlocking([&] { run = RunTool(arguments); }, fifo));
    }

    EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
    for (const std::string& error : c.errors) {
      EXPECT_NE(std::string::npos, run.err.find(error)) << error << "\n" << run.err;
    }
    if (c.exitCode == 0) {
      EXPECT_EQ(c.entries, Entries("p.pkg"));
    } else {
      EXPECT_TRUE(ReadFile("p.pkg") == old);
    }
    // No temporary file is left beside the package, whatever the outcome.
    EXPECT_EQ((std::vector<std::string>{"p.pkg", "src"}), FolderNames(dir.path()));
  }
}

// Exclusion takes the name the file would be packed under: with -C, relative to that folder.
TEST(ToolCreateLeftOutTest, PatternsMatchTheEntryNameAFileWouldGet) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  WriteFile("src/a.txt", "a");
  WriteFile("src/sub/b.txt", "b");
  WriteFile("src/sub/c.log", "c");
  const ToolRun run = RunTool(
      {"create", "-C", "src", "--exclude", "sub\\b.txt", "--exclude", "*.log", "p.pkg", "."});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), Entries("p.pkg"));
}

TEST(ToolCreateLeftOutTest, ExcludeNeedsAPattern) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"create", "p.pkg", "src", "--exclude"},
        std::vector<std::string>{"create", "--exclude=", "p.pkg", "src"},
        std::vector<std::string>{"list", "--exclude", "x", "p.pkg"}}) {
    const ToolRun run = RunTool(line);
    EXPECT_EQ(2, run.exitCode) << line.back();
    EXPECT_FALSE(fs::exists("p.pkg"));
  }
}

}  // namespace
