// Entry names a host can look up: what create and add refuse or leave out, and create -C.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;

namespace {

// Every test starts with src holding a.txt and sub/b.txt, so a create of "src" gives the entries
// src\a.txt and src\sub\b.txt, spelled with backslashes as list shows them.
class ToolNamesTest : public InScratchFolder<> {
 protected:
  ToolNamesTest() {
    WriteFile("src/a.txt", "alpha");
    WriteFile("src/sub/b.txt", "beta");
  }

  // The names `list` shows, in order.
  std::vector<std::string> Names(const std::string& package) {
    // A failed list is recorded by the EXPECT, but the helper still returns whatever names
    // ListedNames finds, so the caller's comparison reports the difference too.
    const ToolRun run = RunTool({"list", package});
    EXPECT_EQ(0, run.exitCode) << run.err;
    return ListedNames(run);
  }
};

TEST_F(ToolNamesTest, CreateRefusesAFolderWhoseNamesNoHostCanLookUp) {
  // The absolute case is built at run time because its spelling depends on the system; the message
  // only has to say "absolute".
  const std::string absolute = fs::absolute("src").string();
  struct Case {
    std::string folder;
    const char* why;
  };
  // Each folder would give entry names that start with or hold a '.' or '..' part, are absolute,
  // or carry a drive or ':'. Create must exit 2, not the 1 given for the other failures in these
  // tests, name the kind of part, and point to -C DIR.
  const Case cases[] = {
      {".", "'.' part"},           {"..", "'..' part"},       {"./src", "'.' part"},
      {"src/../src", "'..' part"}, {"../x", "'..' part"},     {absolute, "absolute"},
      {"src/./sub", "'.' part"},   {"C:src", "drive or ':'"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool({"create", "q.pkg", c.folder});
    EXPECT_EQ(2, run.exitCode) << c.folder;
    EXPECT_NE(std::string::npos, run.err.find("which no host can look up")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.why)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("-C DIR")) << run.err;
    // The refusal comes before anything is written, so no package is left behind.
    EXPECT_FALSE(fs::exists("q.pkg")) << c.folder;
  }
}

TEST_F(ToolNamesTest, CreateWithDashCPacksNamesRelativeToTheFolder) {
  const ToolRun dot = RunTool({"create", "-C", "src", "q.pkg", "."});
  ASSERT_EQ(0, dot.exitCode) << dot.err;
  // The package lies where the command started, not inside src.
  EXPECT_TRUE(fs::exists("q.pkg"));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "sub\\b.txt"}), Names("q.pkg"));
  // The entry was stored as sub\b.txt, but cat also accepts the '/' spelling.
  EXPECT_EQ("beta", RunTool({"cat", "q.pkg", "sub/b.txt"}).bytes);

  const std::string absolute = fs::absolute("src").string();
  // An absolute -C folder is accepted; only the folder operand has to give names a host can look
  // up, so "sub" yields just sub\b.txt.
  const ToolRun sub = RunTool({"create", "-C", absolute, "r.pkg", "sub"});
  ASSERT_EQ(0, sub.exitCode) << sub.err;
  EXPECT_EQ((std::vector<std::string>{"sub\\b.txt"}), Names("r.pkg"));

  // -C does not excuse a '..' in the operand, so this is still refused with 2. A -C folder that
  // does not exist is a failure of its own and exits 1.
  const ToolRun climbing = RunTool({"create", "-C", "src", "s.pkg", "../src"});
  EXPECT_EQ(2, climbing.exitCode);
  const ToolRun missing = RunTool({"create", "-C", "nowhere", "s.pkg", "."});
  EXPECT_EQ(1, missing.exitCode);
  EXPECT_NE(std::string::npos, missing.err.find("nowhere: cannot change to this folder"))
      << missing.err;
}

TEST_F(ToolNamesTest, AddRefusesTheNamesExtractRefuses) {
  // The package's bytes are kept so that the test can show that none of the failed adds changed
  // it.
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  const std::string original = ReadFile("p.pkg");
  WriteFile("file.txt", "content");
  // Covered here: climbing out, absolute with either separator, a drive, a device name, a trailing
  // dot, a trailing separator, a ':' stream, a control character, and a part that ends in a space.
  const char* const names[] = {"../evil.txt", "/abs/x",   "\\abs\\x",  "C:x.txt",
                               "a/../../x",   "dir/CON",  "trail.",    "dir/",
                               "a:stream",    "ctl\x01x", "a/b /c.txt"};
  for (const char* name : names) {
    const ToolRun run = RunTool({"add", "p.pkg", "file.txt", "--as", name});
    EXPECT_EQ(1, run.exitCode) << name;
    EXPECT_NE(std::string::npos, run.err.find("not a name an entry may have")) << run.err;
  }
  EXPECT_TRUE(original == ReadFile("p.pkg"));
}

TEST_F(ToolNamesTest, AddUnderANameThatDiffersOnlyInCaseOrSeparatorReplacesTheEntry) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  WriteFile("file.txt", "content");
  // Both names match existing entries if letter case is ignored and '/' and '\' count as the same.
  // Each add reports a replacement, and the listing still shows the two entries under their first
  // spellings.
  for (const char* name : {"SRC/A.TXT", "src\\SUB/b.txt"}) {
    const ToolRun run = RunTool({"add", "p.pkg", "file.txt", "--as", name});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("replaced src\\")) << run.out;
  }
  EXPECT_EQ((std::vector<std::string>{"src\\a.txt", "src\\sub\\b.txt"}), Names("p.pkg"));
}

TEST_F(ToolNamesTest, CreateLeavesOutAFileAHostCouldNotTellFromOneAlreadyPacked) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows folders cannot hold two names that differ only in letter case";
#else
  // These sit beside src/a.txt and src/sub/b.txt and differ from them only in case. 'A' sorts
  // before 'a' and "SUB" before "sub", so the upper-case files are packed first and the lower-case
  // ones are left out, which makes the run exit 1.
  WriteFile("src/A.txt", "upper");
  WriteFile("src/SUB/B.TXT", "upper too");
  const ToolRun run = RunTool({"create", "q.pkg", "src"});
  EXPECT_EQ(1, run.exitCode);
  // Files are packed in byte order of their names: upper case first.
  EXPECT_NE(std::string::npos,
            run.err.find("src\\a.txt: left out: a host could not tell its name from 'src\\A.txt'"))
      << run.err;
  EXPECT_NE(std::string::npos, run.err.find("src\\sub\\b.txt: left out")) << run.err;
  // A package without them is not written.
  EXPECT_FALSE(fs::exists("q.pkg"));
#endif
}

}  // namespace
