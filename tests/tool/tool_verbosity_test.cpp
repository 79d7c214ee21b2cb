// -q (errors only) and -v (more detail), accepted before the command or among its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_testing.h"

using namespace respack;

using namespace tool_testing;

namespace {

// Every test starts in a scratch folder where p.pkg is already built from src, with its entries
// src/a.txt and src/b/c.txt; new.txt stays outside the package for the add runs to use.
class ToolVerbosityTest : public InScratchFolder<> {
 protected:
  ToolVerbosityTest() {
    WriteFile("src/a.txt", "alpha alpha alpha");
    WriteFile("src/b/c.txt", "gamma");
    WriteFile("new.txt", "new");
    EXPECT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  }
};

TEST_F(ToolVerbosityTest, QuietCommandsPrintNothingWhenTheySucceed) {
  // Order matters: the quiet add and then the loud add both put new.txt in as n.txt, so the quiet
  // delete that follows has an entry to remove.
  const std::vector<std::vector<std::string>> runs = {
      {"-q", "create", "q.pkg", "src"},
      {"create", "-q", "q.pkg", "src"},
      {"--quiet", "extract", "-C", "out", "p.pkg"},
      {"add", "p.pkg", "new.txt", "--as", "n.txt", "-q"},
      {"-q", "delete", "p.pkg", "n.txt"},
      {"-q", "verify", "p.pkg"},
      {"-q", "compact", "p.pkg"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    // The same command without -q prints something, so the quiet run has left it out.
    std::vector<std::string> loud;
    for (const std::string& argument : arguments) {
      // Both spellings are removed wherever they stand, so loud[0] is the command name in every
      // run, even when the flag came first.
      if (argument != "-q" && argument != "--quiet") loud.push_back(argument);
    }
    const ToolRun quiet = RunTool(arguments);
    EXPECT_EQ(0, quiet.exitCode) << loud[0] << quiet.err;
    EXPECT_EQ("", quiet.out) << loud[0];
    EXPECT_EQ("", quiet.err) << loud[0];
    // The quiet run already removed n.txt, so the loud rerun would fail with no such entry rather
    // than test the output.
    if (loud[0] == "delete") continue;  // the entry is gone now
    const ToolRun normal = RunTool(loud);
    EXPECT_EQ(0, normal.exitCode) << loud[0] << normal.err;
    // Without this the empty quiet output would prove nothing: the plain run of the same command
    // must print something for -q to have suppressed it.
    EXPECT_NE("", normal.out) << loud[0];
  }
}

TEST_F(ToolVerbosityTest, QuietStillReportsErrorsAndStillListsAndCats) {
  const ToolRun missing = RunTool({"-q", "list", "missing.pkg"});
  EXPECT_EQ(1, missing.exitCode);
  // Under -q the failure is still reported on standard error and still names the package it could
  // not read.
  EXPECT_NE(std::string::npos, missing.err.find("missing.pkg")) << missing.err;
  const ToolRun noEntry = RunTool({"-q", "delete", "p.pkg", "nothing.txt"});
  EXPECT_EQ(1, noEntry.exitCode);
  EXPECT_NE(std::string::npos, noEntry.err.find("nothing.txt")) << noEntry.err;
  // What the user asked to see is no chatter.
  EXPECT_EQ(RunTool({"list", "p.pkg"}).out, RunTool({"-q", "list", "p.pkg"}).out);
  // cat's raw bytes are the entry's content, here the five bytes of src/b/c.txt, which create
  // stored under its path below the working folder.
  EXPECT_EQ("gamma", RunTool({"-q", "cat", "p.pkg", "src/b/c.txt"}).bytes);
}

TEST_F(ToolVerbosityTest, VerboseAddsDetail) {
  // Each case pairs arguments that contain -v or --verbose with a piece of text that only the
  // verbose run may print.
  struct Case {
    std::vector<std::string> arguments;
    const char* detail;
  };
  // The flag is accepted before the command and among its arguments; --level 7 with -j 2 expects
  // libdeflate, while the default create expects zlib's compress.
  const Case cases[] = {
      {{"-v", "list", "p.pkg"}, "p.pkg: "},
      {{"list", "--verbose", "p.pkg"}, "bytes: header 16, data region "},
      {{"-v", "create", "v.pkg", "src"}, "compressed with zlib's compress at its default level"},
      {{"-v", "create", "--level", "7", "-j", "2", "v.pkg", "src"},
       "compressed with libdeflate at level 7 on 2 threads"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(0, run.exitCode) << c.detail << run.err;
    EXPECT_NE(std::string::npos, run.out.find(c.detail)) << c.detail << ": " << run.out;
    std::vector<std::string> plain;
    for (const std::string& argument : c.arguments) {
      if (argument != "-v" && argument != "--verbose") plain.push_back(argument);
    }
    // The same arguments without the flag must not print the detail, so it is verbose-only. The
    // create cases simply write v.pkg again.
    EXPECT_EQ(std::string::npos, RunTool(plain).out.find(c.detail)) << c.detail;
  }
}

}  // namespace
