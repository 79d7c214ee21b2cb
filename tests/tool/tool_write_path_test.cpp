// What the tool's writes promise beyond a single command on a quiet disk: two edits of one package
// at once both land, extract writes nothing outside its folder however links are planted while it
// runs, an edit through a symbolic link keeps the link, the owner, the group and the mode, and a
// temporary file left by a killed command goes with the next command in its folder.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/testing_support.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using testing_support::FolderNames;
using namespace tool_testing;
using testing_support::TestEntry;

namespace {

std::vector<std::string> Names(const std::string& package) {
  const ToolRun run = RunTool({"list", package});
  std::vector<std::string> names;
  size_t start = run.out.find('\n') + 1;
  while (start < run.out.size()) {
    const size_t end = run.out.find('\n', start);
    const std::string line = run.out.substr(start, end - start);
    const size_t space = line.rfind(' ');
    if (line.find("entries") == std::string::npos && line.find("entry") == std::string::npos) {
      names.push_back(line.substr(space + 1));
    }
    start = end + 1;
  }
  return names;
}

class ToolWritePathTest : public InScratchFolder<> {
 protected:
};

// Pairs of adds of different names started together: both report success, and both entries are
// in the package afterwards (an edit that read the package before the other one replaced it
// would have dropped the other's entry).
TEST_F(ToolWritePathTest, TwoEditsAtOnceBothLand) {
  WriteFile("p.pkg", PackageBytes({{"base", "base"}}));
  for (int round = 0; round < 6; ++round) {
    const std::string first = "first" + std::to_string(round);
    const std::string second = "second" + std::to_string(round);
    WriteFile(first + ".txt", first);
    WriteFile(second + ".txt", second);
    ToolRun runs[2];
    std::thread other([&] {
      runs[1] = RunTool({"add", "p.pkg", second + ".txt", "--as", second});
    });
    runs[0] = RunTool({"add", "p.pkg", first + ".txt", "--as", first});
    other.join();
    EXPECT_EQ(0, runs[0].exitCode) << runs[0].err;
    EXPECT_EQ(0, runs[1].exitCode) << runs[1].err;
    EXPECT_EQ(first, RunTool({"cat", "p.pkg", first}).bytes);
    EXPECT_EQ(second, RunTool({"cat", "p.pkg", second}).bytes);
  }
  EXPECT_EQ(13u, Names("p.pkg").size());
  EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode);
  EXPECT_EQ(
      (std::vector<std::string>{"first0.txt", "first1.txt", "first2.txt", "first3.txt",
                                "first4.txt", "first5.txt", "p.pkg", "second0.txt", "second1.txt",
                                "second2.txt", "second3.txt", "second4.txt", "second5.txt"}),
      FolderNames(dir_.path()));
}

// While extract runs, another thread keeps planting links in the destination: where files go
// (to files outside) and where folders go (to the outside folder). Whatever the interleaving, no
// file outside the destination is written and none appears there.
TEST_F(ToolWritePathTest, LinksPlantedDuringExtractLeadNowhereOutside) {
  constexpr int kFiles = 300;
  std::vector<TestEntry> entries;
  fs::create_directories("outside");
  for (int i = 0; i < kFiles; ++i) {
    const std::string number = std::to_string(1000 + i);
    entries.push_back({"f" + number, "entry " + number});
    entries.push_back({"sub" + std::to_string(i % 10) + "\\g" + number, "entry g" + number});
    WriteFile("outside/v" + number, "victim");
  }
  WriteFile("p.pkg", PackageBytes(entries));
  fs::create_directories("dest");

  std::atomic<bool> done{false};
  std::thread planter([&] {
    const fs::path outside = fs::absolute("outside");
    int round = 0;
    while (!done.load()) {
      for (int i = 0; i < kFiles && !done.load(); i += 7) {
        const std::string number = std::to_string(1000 + (i + round) % kFiles);
        std::error_code ignored;
        // A link moved over whatever is there, file or link, in one step.
        const fs::path staged = fs::path("dest") / (".plant" + number);
        fs::remove(staged, ignored);
        fs::create_symlink(outside / ("v" + number), staged, ignored);
        fs::rename(staged, fs::path("dest") / ("f" + number), ignored);
        fs::create_directory_symlink(outside, fs::path("dest") / ("sub" + std::to_string(i % 10)),
                                     ignored);
      }
      ++round;
    }
  });
  const ToolRun run = RunTool({"extract", "-C", "dest", "p.pkg"});
  done = true;
  planter.join();
  // Refusals of folders that were links are expected; what matters is the outside.
  EXPECT_NE(-1, run.exitCode) << run.err;
  for (int i = 0; i < kFiles; ++i) {
    const std::string number = std::to_string(1000 + i);
    ASSERT_EQ("victim", ReadFile("outside/v" + number)) << number;
  }
  EXPECT_EQ(size_t(kFiles), FolderNames("outside").size());
}

// An edit through a link replaces the file the link leads to, and the link stays; the new file
// keeps the old one's mode, owner and group (the owner and group only where the tool may set them,
// which a test running as root can check).
TEST_F(ToolWritePathTest, AnEditThroughALinkKeepsTheLinkAndTheFilesOwnerAndMode) {
  fs::create_directories("real");
  WriteFile("real/p.pkg", PackageBytes({{"a", "alpha"}, {"b", "beta"}}));
  fs::create_symlink("real/p.pkg", "link.pkg");
  unsigned long owner = 0;
  unsigned long group = 0;
  ASSERT_TRUE(platform::GetFileOwner("real/p.pkg", &owner, &group));
  // Privileged, the tool may give the new file another owner: the package then belongs to nobody.
  if (platform::RunsPrivileged()) {
    owner = group = 65534;
    ASSERT_TRUE(platform::SetFileOwner("real/p.pkg", owner, group));
  }
  fs::permissions("real/p.pkg",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  WriteFile("c.txt", "gamma");

  const std::vector<std::vector<std::string>> edits = {{"add", "link.pkg", "c.txt", "--as", "c"},
                                                       {"delete", "link.pkg", "a"},
                                                       {"compact", "link.pkg"}};
  for (const std::vector<std::string>& edit : edits) {
    SCOPED_TRACE(edit[0]);
    const ToolRun run = RunTool(edit);
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(fs::is_symlink("link.pkg"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status("real/p.pkg").permissions());
    unsigned long nowOwner = 0;
    unsigned long nowGroup = 0;
    ASSERT_TRUE(platform::GetFileOwner("real/p.pkg", &nowOwner, &nowGroup));
    EXPECT_EQ(owner, nowOwner);
    EXPECT_EQ(group, nowGroup);
  }
  EXPECT_EQ("gamma", RunTool({"cat", "real/p.pkg", "c"}).bytes);
  EXPECT_NE(0, RunTool({"cat", "real/p.pkg", "a"}).exitCode);
  EXPECT_EQ((std::vector<std::string>{"p.pkg"}), FolderNames("real"));
}

// A temporary whose writer is gone (killed) is removed by the next command that writes in its
// folder; one whose writer still runs is not (the replacement tests hold one open).
TEST_F(ToolWritePathTest, AStaleTemporaryGoesWithTheNextCommand) {
  WriteFile("p.pkg", PackageBytes({{"a", "alpha"}}));
  WriteFile(".~respack-89abcdef.tmp", std::string(4096, 'x'));
  WriteFile("c.txt", "gamma");
  const ToolRun run = RunTool({"add", "p.pkg", "c.txt", "--as", "c"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ((std::vector<std::string>{"c.txt", "p.pkg"}), FolderNames(dir_.path()));
}

// Names from packages and command lines reach the terminal with their control characters escaped,
// in every command's messages, successes and failures alike.
TEST_F(ToolWritePathTest, EveryMessageEscapesControlCharactersInNames) {
  const std::string odd = "a\x1b[2Jb";
  WriteFile("p.pkg", PackageBytes({{odd, "odd"}, {"keep", "keep"}, {"c\x07d", "bell"}}));
  WriteFile("file.txt", "new");
  struct Case {
    std::vector<std::string> arguments;
    const char* shown;
  };
  const Case cases[] = {
      {{"add", "p.pkg", "file.txt", "--as", odd}, "a\\x1b[2Jb: not a name an entry may have"},
      {{"delete", "p.pkg", "x\x1by"}, "no entry named 'x\\x1by'"},
      {{"delete", "p.pkg", odd}, "deleted a\\x1b[2Jb"},
      {{"cat", "p.pkg", "x\x1by"}, "x\\x1by"},
      {{"compact", "p\x1b.pkg"}, "p\\x1b.pkg: no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ToolRun run = RunTool(c.arguments);
    const std::string both = run.out + run.err;
    EXPECT_NE(std::string::npos, both.find(c.shown)) << both;
    EXPECT_EQ(std::string::npos, both.find('\x1b')) << both;
  }
}

}  // namespace

#endif  // _WIN32
