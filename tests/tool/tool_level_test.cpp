// respack create --level N and add --level N: libdeflate's compressor at a chosen level, writing
// ordinary zlib streams that inflate to the files' bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "package/mapped_package.h"
#include "package/package_format.h"
#include "support/tool_testing.h"

using namespace respack;

using namespace tool_testing;

namespace {

// Every entry of the package at `path`, inflated with zlib's own `uncompress` (not the library's
// inflater), by name. A stream zlib cannot read fails the test.
std::vector<std::pair<std::string, std::string>> InflateWithZlib(const std::string& path) {
  // Collects (name, contents) pairs in directory order.
  std::vector<std::pair<std::string, std::string>> entries;
  // The whole file is read so that each entry's stream can be passed to uncompress at bytes.data()
  // + offset.
  const std::string bytes = ReadFile(path);
  CMappedPackage reader;
  EXPECT_TRUE(reader.Open(path.c_str())) << path;
  DirectoryEntry entry;
  for (bool more = reader.FirstEntry(entry); more; more = reader.NextEntry(entry)) {
    std::string content(entry.size, '\0');
    // On input, length is the room in content. On output it is the number of bytes inflated, which
    // must equal the recorded size.
    uLongf length = entry.size;
    // uncompress reads the zlib format, with its header and Adler-32 trailer, so raw deflate data
    // would fail here.
    const int status =
        uncompress(reinterpret_cast<Bytef*>(&content[0]) /* room even when empty */, &length,
                   reinterpret_cast<const Bytef*>(bytes.data() + entry.offset), entry.packedSize);
    EXPECT_EQ(Z_OK, status) << entry.name;
    EXPECT_EQ(entry.size, length) << entry.name;
    entries.emplace_back(entry.name, content);
  }
  return entries;
}

class ToolLevelTest : public InScratchFolder<> {
 protected:
  ToolLevelTest() {
    // 15 files in all: an empty one, prose, incompressible noise, and 12 files of 50 + 3001 * i
    // bytes (i = 11 gives 33061).
    WriteFile("src/empty.dat", "");
    WriteFile("src/a/prose.txt", Prose(400000, 1));
    WriteFile("src/a/b/noise.bin", testing_support::Incompressible(70000, 2));
    for (int i = 0; i < 12; ++i) {
      WriteFile("src/many/f" + std::to_string(i) + ".txt", Prose(size_t(50 + 3001 * i), 10u + i));
    }
  }
};

TEST_F(ToolLevelTest, EveryLevelWritesZlibStreamsOfTheFilesBytes) {
  ASSERT_EQ(0, RunTool({"create", "default.pkg", "src"}).exitCode);
  const auto expected = InflateWithZlib("default.pkg");
  ASSERT_EQ(15u, expected.size());
  // The packed size on the last line of list's output is the figure that the level-12 runs must
  // beat.
  const uint64_t defaultPacked =
      ParseSizeLines(RunTool({"list", "default.pkg"}).out).back().packedSize;

  struct Case {
    std::vector<std::string> options;
    bool atTwelve;
  };
  // The level is given in both the separate and the = form. Level 12 runs once with one thread and
  // once with three, so the two results can be compared.
  const Case cases[] = {{{"--level", "1"}, false},
                        {{"--level", "6"}, false},
                        {{"--level=9"}, false},
                        {{"--level", "12", "-j1"}, true},
                        {{"-j", "3", "--level", "12"}, true}};
  std::string level12;
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"create"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"level.pkg", "src"});
    std::string shown;
    for (const std::string& option : c.options) shown += option + " ";
    const ToolRun created = RunTool(arguments);
    ASSERT_EQ(0, created.exitCode) << shown << created.err;
    const ToolRun verified = RunTool({"verify", "level.pkg"});
    EXPECT_EQ(0, verified.exitCode) << shown << verified.err;
    // Same names in the same order, same bytes, and zlib itself reads every stream.
    EXPECT_EQ(expected, InflateWithZlib("level.pkg")) << shown;
    const ToolRun extracted = RunTool({"extract", "-C", "out", "level.pkg"});
    EXPECT_EQ(0, extracted.exitCode) << shown << extracted.err;
    // Stored names begin with src, so extracting into out recreates out/src.
    EXPECT_EQ(ReadTree("src"), ReadTree("out/src")) << shown;
    std::filesystem::remove_all("out");
    if (c.atTwelve) {
      const std::string bytes = ReadFile("level.pkg");
      // Whatever the number of threads, a level writes one package.
      if (!level12.empty()) {
        EXPECT_EQ(level12, bytes) << shown;
      }
      level12 = bytes;
      const uint64_t packed = ParseSizeLines(RunTool({"list", "level.pkg"}).out).back().packedSize;
      EXPECT_LT(packed, defaultPacked) << "level 12 packs smaller than zlib's default";
    }
  }
  // Confirms that the level-12 cases actually ran.
  EXPECT_FALSE(level12.empty());
}

TEST_F(ToolLevelTest, AddAtALevelPacksTheFileAsAZlibStream) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  const std::string prose = Prose(100000, 99);
  WriteFile("new.txt", prose);
  // Level 12 replaces the entry that level 1 added under dir/new.txt.
  for (const char* level : {"1", "12"}) {
    const ToolRun added =
        RunTool({"add", "--level", level, "p.pkg", "new.txt", "--as", "dir/new.txt"});
    ASSERT_EQ(0, added.exitCode) << level << added.err;
    EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode) << level;
    EXPECT_EQ(prose, RunTool({"cat", "p.pkg", "dir/new.txt"}).bytes) << level;
    bool found = false;
    for (const auto& entry : InflateWithZlib("p.pkg")) {
      // found keeps the result for the last entry with that name.
      if (entry.first == "dir/new.txt") found = entry.second == prose;
    }
    EXPECT_TRUE(found) << level;
  }
}

TEST_F(ToolLevelTest, BadLevelsAreUsageErrors) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  const std::string before = ReadFile("p.pkg");
  WriteFile("new.txt", "x");
  // Levels must lie from 1 to 12. Empty, negative and three-digit values are rejected, and a
  // --level with no number after it is an error. add takes --level but not -j, and list takes no
  // --level.
  ExpectUsageErrors({
      {{"create", "--level", "0", "q.pkg", "src"}, "--level: '0' is not a level from 1 to 12"},
      {{"create", "--level", "13", "q.pkg", "src"}, "--level: '13' is not a level from 1 to 12"},
      {{"create", "--level", "x", "q.pkg", "src"}, "--level: 'x' is not a level"},
      {{"create", "--level=", "q.pkg", "src"}, "--level: '' is not a level"},
      {{"create", "--level", "-1", "q.pkg", "src"}, "--level: '-1' is not a level"},
      {{"create", "--level", "123", "q.pkg", "src"}, "--level: '123' is not a level"},
      {{"create", "q.pkg", "src", "--level"}, "option '--level' needs a number"},
      {{"add", "--level", "0", "p.pkg", "new.txt", "--as", "n"}, "--level: '0' is not a level"},
      {{"add", "--level", "13", "p.pkg", "new.txt", "--as", "n"}, "--level: '13' is not a level"},
      {{"add", "--level", "x", "p.pkg", "new.txt", "--as", "n"}, "--level: 'x' is not a level"},
      {{"add", "-j", "2", "p.pkg", "new.txt", "n"}, "unknown option '-j'"},
      {{"list", "--level", "3", "p.pkg"}, "unknown option '--level'"},
  });
  // None of the failing commands created q.pkg or changed p.pkg.
  EXPECT_FALSE(std::filesystem::exists("q.pkg"));
  EXPECT_EQ(before, ReadFile("p.pkg"));
}

}  // namespace
