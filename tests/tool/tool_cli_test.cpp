// The tool's command line: help, usage errors and their exit codes.
#include <gtest/gtest.h>

#include "respack/respack.h"
#include "support/tool_testing.h"

using namespace respack;

using namespace tool_testing;

namespace {

// Exactly these nine commands are expected; the README test compares the count of help rows with
// this array's length.
const char* const kCommands[] = {"create", "update", "list",   "extract", "cat",
                                 "add",    "delete", "verify", "compact"};

#if !defined(_WIN32)
// The project's README, found through the build's cache, which names the source folder.
std::string ReadReadme() {
  // RESPACK_BINARY_DIR is the build folder; its CMakeCache.txt holds a line that starts with the
  // key below and continues with the source path.
  const std::string cache =
      testing_support::ReadFile(std::string(RESPACK_BINARY_DIR) + "/CMakeCache.txt");
  const std::string key = "respack_SOURCE_DIR:STATIC=";
  const size_t at = cache.find(key);
  // A missing key yields an empty string, which the caller's ASSERT_FALSE turns into a failure.
  if (at == std::string::npos) return std::string();
  // When the value sits on the last line with no line end, end is npos and substr takes the rest
  // of the file.
  const size_t end = cache.find_first_of("\r\n", at);
  return testing_support::ReadFile(cache.substr(at + key.size(), end - at - key.size()) +
                                   "/README.md");
}
#endif

TEST(ToolCommandLineTest, VersionIsTheLibrarysVersion) {
  const ToolRun run = RunTool({"--version"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(std::string("respack ") + RESPACK_VERSION + "\n", run.out);
}

// Each command's row in the README's table begins with the command and its usage exactly as the
// help lists them, options included.
TEST(ToolCommandLineTest, EveryCommandInTheHelpHasARowInTheReadmesTable) {
#if defined(_WIN32)
  GTEST_SKIP() << "the build cache names the source folder in the build machine's form";
#else
  const std::string readme = ReadReadme();
  ASSERT_FALSE(readme.empty());
  const ToolRun help = RunTool({"--help"});
  size_t listed = 0;
  size_t at = help.out.find("Commands:\n");
  ASSERT_NE(std::string::npos, at);
  // Each pass moves to the next line; the first line that does not start with two spaces ends the
  // command section.
  for (at = help.out.find('\n', at) + 1; help.out.compare(at, 2, "  ") == 0;
       at = help.out.find('\n', at) + 1) {
    const std::string line = help.out.substr(at, help.out.find('\n', at) - at);
    if (line[2] == ' ') continue;  // a summary below a usage too wide for its column
    // "  NAME     USAGE  SUMMARY": the usage's words are one space apart, two spaces end it.
    const size_t nameEnd = line.find(' ', 2);
    const std::string name = line.substr(2, nameEnd - 2);
    const size_t usageStart = line.find_first_not_of(' ', nameEnd);
    // For a line such as "  list     PACKAGE  Shows entries", name is "list" and usage is
    // "PACKAGE", so the README must hold "| `list PACKAGE` |" at the start of a line.
    const std::string usage = line.substr(usageStart, line.find("  ", usageStart) - usageStart);
    EXPECT_NE(std::string::npos, readme.find("\n| `" + name + " " + usage + "` |"))
        << name << " " << usage;
    ++listed;
  }
  EXPECT_EQ(sizeof(kCommands) / sizeof(kCommands[0]), listed);
#endif
}

TEST(ToolCommandLineTest, HelpListsEveryCommandAndSucceeds) {
  // All three spellings of top-level help must succeed alike and leave standard error empty.
  for (const char* option : {"--help", "-h", "help"}) {
    const ToolRun run = RunTool({option});
    EXPECT_EQ(0, run.exitCode) << option;
    EXPECT_NE(std::string::npos, run.out.find("Usage: respack COMMAND")) << option;
    for (const char* command : kCommands) {
      // The newline and two spaces anchor the match at a row's start, so a command named only
      // inside another row's summary does not count.
      EXPECT_NE(std::string::npos, run.out.find(std::string("\n  ") + command + " ")) << command;
    }
    EXPECT_EQ("", run.err);
  }
}

TEST(ToolCommandLineTest, EachCommandHasItsOwnHelp) {
  for (const char* command : kCommands) {
    // Each command is asked for help in three ways, and each must print that command's usage.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{command, "--help"},
                                                      {"help", command},
                                                      // Help wins over missing or extra operands.
                                                      {command, "a", "b", "c", "d", "--help"}}) {
      const ToolRun run = RunTool(arguments);
      EXPECT_EQ(0, run.exitCode) << command;
      // find returning 0 means the usage is the very first text on standard output.
      EXPECT_EQ(0u, run.out.find(std::string("Usage: respack ") + command + " ")) << run.out;
    }
  }
}

TEST(ToolCommandLineTest, WrongUsageExitsWithTwoAndSaysWhy) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Each case pairs a refused command line with words its message must hold; an empty command line
  // prints the general usage.
  const Case cases[] = {
      {{}, "Usage: respack COMMAND"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"list"}, "missing arguments"},
      {{"verify", "a.pkg", "b.pkg"}, "too many arguments"},
      {{"create", "a.pkg"}, "missing arguments"},
      {{"update", "a.pkg", "folder", "more"}, "too many arguments"},
      {{"cat", "a.pkg"}, "missing arguments"},
      {{"add", "a.pkg"}, "missing arguments"},
      {{"compact", "a.pkg", "x"}, "too many arguments"},
      {{"delete", "a.pkg"}, "missing arguments"},
      {{"verify", "--bogus", "a.pkg"}, "unknown option '--bogus'"},
      {{"help", "frobnicate"}, "no help for 'frobnicate'"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    // Usage errors exit with 2, apart from the 1 of failures on a package.
    EXPECT_EQ(2, run.exitCode) << shown;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << shown << ": " << run.err;
    EXPECT_EQ("", run.out) << shown;
  }
}

TEST(ToolCommandLineTest, DashIsRefusedAsAPackageByEveryCommand) {
  // Each command gets '-' where it expects a package, with enough other operands that only the
  // dash is wrong.
  const std::vector<std::vector<std::string>> lines = {
      {"create", "-", "folder"}, {"update", "-", "folder"}, {"list", "-"},
      {"extract", "-"},          {"cat", "-", "x"},         {"add", "-", "f", "x"},
      {"delete", "-", "x"},      {"verify", "-"},           {"compact", "-"},
  };
  for (const std::vector<std::string>& line : lines) {
    const ToolRun run = RunTool(line);
    EXPECT_EQ(2, run.exitCode) << line[0];
    EXPECT_NE(std::string::npos, run.err.find("'-' cannot be a package")) << run.err;
  }
}

TEST(ToolCommandLineTest, DoubleDashPassesOperandsThatLookLikeOptions) {
  TempDir dir;
  testing_support::ScopedCurrentDirectory here(dir.path());
  // After -- the operand is taken as a package path, so the run fails with 1 on the missing file
  // rather than with 2 on an unknown option.
  const ToolRun run = RunTool({"list", "--", "-missing.pkg"});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("-missing.pkg: no such file")) << run.err;
}

TEST(ToolCommandLineTest, UnreadablePackagesFailWithOneAndNameThePathAndReason) {
  TempDir dir;
  testing_support::ScopedCurrentDirectory here(dir.path());
  // An empty file, a 5-byte file and a folder are three ways a path can exist and still not be a
  // package.
  testing_support::WriteFile(dir.File("empty.pkg"), "");
  testing_support::WriteFile(dir.File("short.pkg"), "12345");
  std::filesystem::create_directory(dir.path() / "folder.pkg");
  struct Case {
    const char* package;
    const char* reason;
  };
  const Case cases[] = {
      {"missing.pkg", "missing.pkg: no such file"},
      {"empty.pkg", "empty.pkg: the file is empty"},
      {"short.pkg", "short.pkg: not a package: 5 bytes"},
      {"folder.pkg", "folder.pkg: is a folder"},
  };
  for (const Case& c : cases) {
    // Sixteen runs in all: each of the four paths with each of the four commands.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"list", c.package},
                                                      {"verify", c.package},
                                                      {"extract", "-C", "out", c.package},
                                                      {"delete", c.package, "x"}}) {
      const ToolRun run = RunTool(arguments);
      EXPECT_EQ(1, run.exitCode) << arguments[0] << " " << c.package;
      EXPECT_NE(std::string::npos, run.err.find(c.reason)) << arguments[0] << ": " << run.err;
    }
  }
  // extract's -C folder must not be created when the package cannot be read.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out")) << "extract wrote without a package";
  // cat reads through the manager, which mounts nothing it cannot map.
  const ToolRun cat = RunTool({"cat", "missing.pkg", "x"});
  EXPECT_EQ(1, cat.exitCode);
  EXPECT_NE(std::string::npos, cat.err.find("missing.pkg: no such file")) << cat.err;
}

}  // namespace
