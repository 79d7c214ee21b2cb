// respack create -j N: however many threads compress, the package and the report are those of the
// library's single-threaded builder.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/package_builder.h"
#include "authoring/package_tools.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;

namespace {

// Records the builder's reports, in order.
class CRecorder : public CBuildObserver {
 public:
  // Keeps only the name and ignores both sizes, so the comparisons below check names and their
  // order, not sizes.
  void Packed(const char* name, uint32_t, uint32_t) override { packed.emplace_back(name); }
  // Builds each skip as "path: left out: reason", the text the tool prints after its "respack: "
  // prefix, so the second test can assemble the expected standard error from these strings.
  void Skipped(const char* path, const char* reason) override {
    skipped.push_back(std::string(path) + ": left out: " + reason);
  }
  std::vector<std::string> packed;
  std::vector<std::string> skipped;
};

// Keeps only the text of each parsed report line, so the result compares directly with
// CRecorder::packed.
std::vector<std::string> Texts(const std::vector<SizeLine>& lines) {
  std::vector<std::string> texts;
  for (const SizeLine& line : lines) texts.push_back(line.text);
  return texts;
}

class ToolCreateJobsTest : public InScratchFolder<> {
 protected:
  // The tree holds empty files at two depths, 3 MiB of prose, incompressible data in two folders,
  // and forty small files.
  ToolCreateJobsTest() {
    WriteFile("src/empty.dat", "");
    WriteFile("src/a/large.txt", Prose(3 << 20, 1));
    // The incompressible files total 1 + 2 = 3 MiB, which is the floor checked below.
    WriteFile("src/a/b/noise.bin", testing_support::Incompressible(1 << 20, 2));
    WriteFile("src/a/b/c/empty-too.dat", "");
    WriteFile("src/z/large-noise.bin", testing_support::Incompressible(2 << 20, 3));
    // Many small files, so that the packed files waiting to be written wrap around their window.
    for (int i = 0; i < 40; ++i) {
      // i % 4 spreads the forty files over folders 0 to 3; sizes run from 100 bytes (i = 0) to 100
      // + 997 * 39 = 38983 bytes (i = 39), each with its own seed.
      WriteFile("src/many/" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt",
                Prose(size_t(100 + 997 * i), uint32_t(10 + i)));
    }
  }
};

TEST_F(ToolCreateJobsTest, EveryThreadCountWritesTheLibraryBuildersPackageAndReport) {
  CRecorder library;
  // The package the library builder writes is the reference that every tool run must match byte
  // for byte.
  ASSERT_TRUE(MakePkg_Tool("library.pkg", "src", &library));
  ASSERT_TRUE(library.skipped.empty());
  const std::string expected = ReadFile("library.pkg");
  // Incompressible bytes cannot shrink, so a reference under 3 MiB means the build itself went
  // wrong before any comparison.
  ASSERT_GT(expected.size(), size_t(3 << 20)) << "the incompressible files alone take that";

  // Covers separate and joined -j forms, the default without -j, an odd count, and 64, more
  // threads than the 45 files.
  const std::vector<std::vector<std::string>> jobOptions = {{"-j", "1"}, {"-j", "2"}, {"-j4"},
                                                            {},          {"-j", "3"}, {"-j", "64"}};
  std::string firstOutput;
  for (const std::vector<std::string>& option : jobOptions) {
    // For "-j4" the label is "-j4" itself; for the separate form it is just the number.
    const std::string shown = option.empty() ? "(default)" : option.back();
    std::vector<std::string> arguments = {"create"};
    arguments.insert(arguments.end(), option.begin(), option.end());
    arguments.insert(arguments.end(), {"tool.pkg", "src"});
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(0, run.exitCode) << shown << ": " << run.err;
    EXPECT_EQ("", run.err) << shown;
    // EXPECT_TRUE on == keeps megabytes of package bytes out of a failure message, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(expected == ReadFile("tool.pkg")) << shown << ": the package differs";

    // Every file is reported in the order it was packed, which is the builder's order.
    std::vector<std::string> reported = Texts(ParseSizeLines(run.out));
    ASSERT_FALSE(reported.empty()) << shown;
    // The last report line is the total, whose count must equal the number of files the library
    // packed.
    EXPECT_EQ(std::to_string(library.packed.size()) + " files packed into tool.pkg",
              reported.back());
    reported.pop_back();
    EXPECT_EQ(library.packed, reported) << shown;
    // The first run's whole output becomes the baseline, so every later thread count must print
    // identical text.
    if (firstOutput.empty()) firstOutput = run.out;
    EXPECT_EQ(firstOutput, run.out) << shown;
    fs::remove("tool.pkg");
  }
}

TEST_F(ToolCreateJobsTest, FilesLeftOutAreReportedInWalkOrderWhateverTheThreadCount) {
#ifdef _WIN32
  GTEST_SKIP() << "needs sparse files of 3 GiB, which NTFS does not make by default";
#else
  // The walk lists them; packing them fails (too large for a package), on whichever thread packs
  // them. Sparse, so they take no room on the disk.
  const uintmax_t kTooLarge = uintmax_t(3) << 30;
  // Two oversized files in different folders, so they can fall to different threads.
  for (const char* path : {"src/a/b/huge.bin", "src/many/2/huge.bin"}) {
    WriteFile(path, "");
    // Extending an empty file to 3 GiB writes no data.
    fs::resize_file(path, kTooLarge);
  }
  CRecorder library;
  // This build skips both huge files yet still succeeds and writes library.pkg, which the excluded
  // runs must match.
  ASSERT_TRUE(MakePkg_Tool("library.pkg", "src", &library));
  ASSERT_EQ(2u, library.skipped.size());
  std::string expectedErrors;
  // Expected standard error: each skip in the library's order with the "respack: " prefix, then
  // one failure line giving the count of two.
  for (const std::string& line : library.skipped) expectedErrors += "respack: " + line + "\n";
  expectedErrors +=
      "respack: tool.pkg: the package could not be created: 2 files were left out (leave files "
      "out on purpose with --exclude PATTERN); any package there is unchanged\n";

  for (const char* jobs : {"1", "2", "4"}) {
    const ToolRun run = RunTool({"create", "-j", jobs, "tool.pkg", "src"});
    EXPECT_EQ(1, run.exitCode) << jobs;
    EXPECT_EQ(expectedErrors, run.err) << jobs;
    // A failed create leaves nothing at the package path.
    EXPECT_FALSE(fs::exists("tool.pkg")) << jobs;
    // Every file packed is reported; no total says they went into a package that was not written.
    const std::vector<std::string> reported = Texts(ParseSizeLines(run.out));
    EXPECT_EQ(library.packed, reported) << jobs;
    EXPECT_EQ(std::string::npos, run.out.find("packed into")) << jobs << ": " << run.out;
    // Excluded, they are never read, and the package is the library's.
    const ToolRun excluded =
        RunTool({"create", "-j", jobs, "--exclude", "*/huge.bin", "tool.pkg", "src"});
    EXPECT_EQ(0, excluded.exitCode) << jobs << ": " << excluded.err;
    EXPECT_TRUE(ReadFile("library.pkg") == ReadFile("tool.pkg")) << jobs;
    fs::remove("tool.pkg");
  }
#endif
}

// Zero, negative, non-numeric, trailing-garbage and empty values share one message; 257 is outside
// 1 to 256; a trailing -j lacks its value; list has no -j option.
TEST(ToolCreateJobsOptionTest, BadThreadCountsAreCommandLineErrors) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  fs::create_directory("src");
  ExpectUsageErrors({
      {{"create", "-j", "0", "a.pkg", "src"}, "-j: '0' is not a number of threads"},
      {{"create", "-j", "-1", "a.pkg", "src"}, "-j: '-1' is not a number of threads"},
      {{"create", "-j", "abc", "a.pkg", "src"}, "-j: 'abc' is not a number of threads"},
      {{"create", "-j0", "a.pkg", "src"}, "-j: '0' is not a number of threads"},
      {{"create", "-j", "2x", "a.pkg", "src"}, "-j: '2x' is not a number of threads"},
      {{"create", "-j", "257", "a.pkg", "src"}, "from 1 to 256"},
      {{"create", "-j", "", "a.pkg", "src"}, "-j: '' is not a number of threads"},
      {{"create", "a.pkg", "src", "-j"}, "option '-j' needs a number"},
      {{"list", "-j", "2", "a.pkg"}, "unknown option '-j'"},
  });
  EXPECT_FALSE(fs::exists("a.pkg"));
}

TEST(ToolCreateJobsOptionTest, HelpNamesTheOption) {
  const ToolRun command = RunTool({"create", "--help"});
  EXPECT_EQ(0, command.exitCode);
  // A find result of 0 means the usage line opens the help text.
  EXPECT_EQ(0u, command.out.find("Usage: respack create [-j N] [-C DIR] [--level N] [-L] "
                                 "[--exclude PATTERN]... PACKAGE FOLDER\n"))
      << command.out;
  EXPECT_NE(std::string::npos, command.out.find("  -j N    ")) << command.out;
  EXPECT_NE(std::string::npos, command.out.find("  -C DIR  ")) << command.out;
  EXPECT_NE(std::string::npos, command.out.find("  --level N  ")) << command.out;
  EXPECT_NE(std::string::npos, command.out.find("  -L, --follow  ")) << command.out;
  EXPECT_NE(std::string::npos, command.out.find("  --exclude PATTERN  ")) << command.out;
  // The tool-wide help must list create with the same synopsis.
  const ToolRun tool = RunTool({"--help"});
  EXPECT_NE(std::string::npos, tool.out.find("create   [-j N] [-C DIR] [--level N] [-L] "
                                             "[--exclude PATTERN]... PACKAGE FOLDER\n"))
      << tool.out;
}

}  // namespace
