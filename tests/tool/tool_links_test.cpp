// respack create and symbolic links: skipped (and named) by default, followed with -L, and never
// followed into the package being made, a folder that holds it, a loop, or nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testing_support.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;

namespace {

struct LinkCase {
  const char* title;
  const char* link;    // where the link is made, below the current folder
  const char* target;  // what it holds, relative to the link's folder
  bool follow;         // create -L
  bool fifo;           // a FIFO beside it, which is skipped with a note as a link is
  std::vector<std::string> extraEntries;  // entries packed besides src\a.txt and src\sub\b.txt
  const char* reason;                     // the reason given for the link; null when packed
};

const char kNotFollowed[] = "a symbolic link (use -L to follow links)";

const LinkCase kCases[] = {
    {"file link skipped", "src/lfile", "../outside/c.txt", false, false, {}, kNotFollowed},
    {"file link followed", "src/lfile", "../outside/c.txt", true, false, {"src\\lfile"}, nullptr},
    {"folder link skipped", "src/ldir", "../outside", false, false, {}, kNotFollowed},
    {"folder link followed",
     "src/ldir",
     "../outside",
     true,
     false,
     {"src\\ldir\\c.txt", "src\\ldir\\deep\\d.txt"},
     nullptr},
    {"link to the package's folder",
     "src/lout",
     "../out",
     true,
     false,
     {},
     "a symbolic link to a folder that holds the package being made"},
    {"link to a folder above the package's",
     "src/sub/up",
     "../..",
     true,
     false,
     {},
     "a symbolic link to a folder that holds the package being made"},
    {"loop",
     "src/sub/loop",
     "..",
     true,
     false,
     {},
     "a symbolic link to a folder already being walked (a loop)"},
    {"loop skipped", "src/sub/loop", "..", false, false, {}, kNotFollowed},
    {"dangling link followed",
     "src/gone",
     "nowhere",
     true,
     false,
     {},
     "a symbolic link that leads nowhere"},
    {"dangling link skipped", "src/gone", "nowhere", false, false, {}, kNotFollowed},
    {"FIFO beside a skipped link", "src/ldir", "../outside", false, true, {}, kNotFollowed},
    {"FIFO beside a followed link",
     "src/ldir",
     "../outside",
     true,
     true,
     {"src\\ldir\\c.txt", "src\\ldir\\deep\\d.txt"},
     nullptr},
};

// Unused where the links cannot be made (Windows), since the test body is skipped there.
[[maybe_unused]] std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST(ToolLinksTest, LinksAreSkippedOrFollowedAndNeverLeadIntoThePackageOrALoop) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs privileges on Windows";
#else
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    ScopedCurrentDirectory here(dir.path());
    WriteFile("src/a.txt", "A");
    WriteFile("src/sub/b.txt", "B");
    WriteFile("outside/c.txt", "C");
    WriteFile("outside/deep/d.txt", "D");
    fs::create_directory("out");
    fs::create_symlink(c.target, c.link);
    if (c.fifo && !platform::MakeFifo("src/pipe")) GTEST_SKIP() << "this platform has no FIFOs";

    std::vector<std::string> arguments = {"create"};
    if (c.follow) arguments.push_back("-L");
    arguments.insert(arguments.end(), {"out/p.pkg", "src"});
    const ToolRun run = RunTool(arguments);

    EXPECT_EQ(0, run.exitCode) << run.err;
    std::vector<std::string> expected = {"src\\a.txt", "src\\sub\\b.txt"};
    expected.insert(expected.end(), c.extraEntries.begin(), c.extraEntries.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> packed;
    for (const auto& line : ParseSizeLines(run.out)) packed.push_back(line.text);
    ASSERT_FALSE(packed.empty()) << run.out;
    packed.pop_back();  // the total line
    std::sort(packed.begin(), packed.end());
    EXPECT_EQ(expected, packed) << run.out;

    const std::string note = "respack: note: " + Backslashed(c.link) + ": skipped: ";
    if (c.reason != nullptr) {
      EXPECT_NE(std::string::npos, run.err.find(note + c.reason + "\n")) << run.err;
    } else {
      EXPECT_EQ(std::string::npos, run.err.find(note)) << run.err;
    }
    if (c.fifo) {
      EXPECT_NE(std::string::npos,
                run.err.find("respack: note: src\\pipe: skipped: not a regular file (a FIFO, "
                             "socket or device)\n"))
          << run.err;
    }
    if (c.reason == nullptr && fs::is_regular_file(c.link)) {
      // A followed link to a file is packed as the file's content, under the link's name.
      const ToolRun cat = RunTool({"cat", "out/p.pkg", Backslashed(c.link)});
      EXPECT_EQ(0, cat.exitCode) << cat.err;
      EXPECT_EQ("C", cat.bytes);
    }
  }
#endif
}

TEST(ToolLinksTest, EveryLinkIsNamedOnItsOwnLineAndQuietSaysNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs privileges on Windows";
#else
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  WriteFile("src/a.txt", "A");
  fs::create_symlink("a.txt", "src/l1");
  fs::create_symlink(".", "src/l2");
  const ToolRun run = RunTool({"create", "p.pkg", "src"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(std::string("respack: note: src\\l1: skipped: ") + kNotFollowed +
                "\nrespack: note: src\\l2: skipped: " + kNotFollowed + "\n",
            run.err);
  const ToolRun quiet = RunTool({"create", "-q", "p.pkg", "src"});
  EXPECT_EQ(0, quiet.exitCode);
  EXPECT_EQ("", quiet.err);
#endif
}

}  // namespace
