// Building a package from a folder, listing it, extracting it, reading entries and verifying it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "support/testing_support.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;

namespace {

// One file written below src, the entry name that create should give it, and its bytes.
struct SourceFile {
  std::string path;       // below the source folder, '/'-separated
  std::string entryName;  // as the builder names it when given the folder "src"
  std::string content;
};

// Every byte value in order, four times over (1024 bytes), then five line-ending and end-of-file
// bytes, for 1029 bytes in all.
std::string AllByteValues() {
  std::string bytes;
  for (int round = 0; round < 4; ++round) {
    for (int value = 0; value < 256; ++value) bytes += char(value);
  }
  return bytes + "\r\n\n\x1a\r";  // what a text-mode stream would change
}

// Appends numbered lines until the text is at least length long, so it may run up to one line past
// it. Line numbers repeat every 100 lines, which keeps the text highly compressible. Tests compare
// against content.size(), so the overshoot does not matter.
std::string Repetitive(size_t length) {
  std::string text;
  for (size_t line = 0; text.size() < length; ++line) {
    text += "line " + std::to_string(line % 100) + " of a resource listing\n";
  }
  return text;
}

class ToolPackageTest : public InScratchFolder<> {
 protected:
  ToolPackageTest() {
    // Five files: plain text, an empty file, all byte values two folders deep, large repetitive
    // text and incompressible data. The mixed-case folder names check that names keep their case,
    // and the count of five is what the "5 entries" checks below expect.
    files_ = {
        {"readme.txt", "src\\readme.txt", Repetitive(3000)},
        {"empty.dat", "src\\empty.dat", ""},
        {"Sub/Deeper/bytes.bin", "src\\Sub\\Deeper\\bytes.bin", AllByteValues()},
        {"Sub/big.txt", "src\\Sub\\big.txt", Repetitive(200000)},
        {"Sub/noise.bin", "src\\Sub\\noise.bin", testing_support::Incompressible(5000, 1)},
    };
    for (const SourceFile& file : files_) WriteFile(dir_.File("src/" + file.path), file.content);
  }

  ToolRun Create(const std::string& package = "pack.pkg", const std::string& folder = "src") {
    return RunTool({"create", package, folder});
  }

  std::vector<SourceFile> files_;
};

TEST_F(ToolPackageTest, CreateReportsEveryPackedFileAndListShowsTheDirectory) {
  const ToolRun created = Create();
  ASSERT_EQ(0, created.exitCode) << created.err;
  EXPECT_EQ("", created.err);
  // ParseSizeLines gives one line per entry plus a final total line, hence the + 1.
  const std::vector<SizeLine> packed = ParseSizeLines(created.out);
  ASSERT_EQ(files_.size() + 1, packed.size()) << created.out;

  const ToolRun listed = RunTool({"list", "pack.pkg"});
  ASSERT_EQ(0, listed.exitCode) << listed.err;
  const std::vector<SizeLine> lines = ParseSizeLines(listed.out);
  ASSERT_EQ(files_.size() + 1, lines.size()) << listed.out;

  // Every file appears once, with its own size, in both outputs; list follows the directory, which
  // is the order in which the files were packed.
  uint64_t totalSize = 0;
  uint64_t totalPacked = 0;
  uint64_t directoryBytes = 0;
  for (const SourceFile& file : files_) {
    size_t found = 0;
    // The last line is the total, so it is left out. Matching on the same index i in both outputs
    // requires create's report and list to come in the same order.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].text != file.entryName) continue;
      ++found;
      EXPECT_EQ(file.content.size(), lines[i].size) << file.entryName;
      EXPECT_EQ(packed[i].text, lines[i].text);
      EXPECT_EQ(packed[i].packedSize, lines[i].packedSize);
      totalPacked += lines[i].packedSize;
    }
    EXPECT_EQ(1u, found) << file.entryName << " in\n" << listed.out;
    totalSize += file.content.size();
    // Each directory record takes 18 bytes plus its name. For these five names (14 + 13 + 24 + 15
    // + 17 = 83 characters) that is 90 + 83 = 173 bytes.
    directoryBytes += 18 + file.entryName.size();
  }
  EXPECT_EQ(totalSize, lines.back().size);
  EXPECT_EQ(totalPacked, lines.back().packedSize);
  EXPECT_EQ("5 entries", lines.back().text);
  EXPECT_EQ(std::to_string(files_.size()) + " files packed into pack.pkg", packed.back().text);
  // The packed sizes listed are the real ones: with the header and the directory they make up the
  // whole file.
  EXPECT_EQ(16 + totalPacked + directoryBytes, fs::file_size("pack.pkg"));

  for (const SizeLine& line : lines) {
    if (line.text == "src\\empty.dat") {
      // An empty file has no ratio and shows "-" in its place.
      EXPECT_EQ("-", line.ratio);
    } else if (line.text == "src\\Sub\\big.txt") {
      EXPECT_LT(line.packedSize * 10, line.size) << "repetitive text should pack well";
    }
  }
}

TEST_F(ToolPackageTest, ExtractRecreatesTheTreeByteForByte) {
  ASSERT_EQ(0, Create().exitCode);
  // Entry names begin with src\, so the tree lands in out/src.
  const ToolRun extracted = RunTool({"extract", "-C", "out", "pack.pkg"});
  ASSERT_EQ(0, extracted.exitCode) << extracted.err;
  EXPECT_EQ("", extracted.err);
  EXPECT_NE(std::string::npos, extracted.out.find("5 entries extracted into out"));
  EXPECT_EQ(ReadTree("src"), ReadTree("out/src"));
  // ReadTree finds exactly the five files, so extract writes no extra files.
  EXPECT_EQ(files_.size(), ReadTree("out").size()) << "nothing but the tree is written";

  // Without DEST the entries land in the current folder, next to where they came from.
  fs::rename("src", "original");
  // With src renamed away, extract without -C puts src back in the current folder.
  const ToolRun here = RunTool({"extract", "pack.pkg"});
  ASSERT_EQ(0, here.exitCode) << here.err;
  EXPECT_EQ(ReadTree("original"), ReadTree("src"));
}

TEST_F(ToolPackageTest, CatWritesOneEntryExactlyUnderAnySpellingTheLibraryAccepts) {
  ASSERT_EQ(0, Create().exitCode);
  for (const SourceFile& file : files_) {
    const ToolRun run = RunTool({"cat", "pack.pkg", file.entryName});
    EXPECT_EQ(0, run.exitCode) << file.entryName << ": " << run.err;
    EXPECT_TRUE(run.bytes == file.content) << file.entryName;
  }
  for (const char* spelling :
       {"SRC/sub/deeper/BYTES.BIN", "src/Sub\\Deeper/bytes.bin", "Src\\SUB\\DEEPER\\Bytes.Bin"}) {
    const ToolRun run = RunTool({"cat", "pack.pkg", spelling});
    EXPECT_EQ(0, run.exitCode) << spelling << ": " << run.err;
    EXPECT_TRUE(run.bytes == AllByteValues()) << spelling;
  }
  // Only whole names match: an unknown file, a name without its folder, a path below a file entry,
  // and a bare folder prefix all fail with exit 1 and print nothing on stdout.
  for (const char* absent : {"src\\missing.txt", "readme.txt", "src\\readme.txt\\x", "src"}) {
    const ToolRun run = RunTool({"cat", "pack.pkg", absent});
    EXPECT_EQ(1, run.exitCode) << absent;
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(std::string("no entry named '") + absent + "'"))
        << run.err;
  }
}

TEST_F(ToolPackageTest, VerifyPassesASoundPackage) {
  ASSERT_EQ(0, Create().exitCode);
  const ToolRun run = RunTool({"verify", "pack.pkg"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  // The whole report is one exact line.
  EXPECT_EQ("pack.pkg: 5 entries checked, all intact\n", run.out);
  EXPECT_EQ("", run.err);
}

TEST_F(ToolPackageTest, CreateReplacesAnExistingFileAndDropsTrailingSeparators) {
  // 5000 bytes of junk sit at the package path first, and create must replace them rather than
  // fail on them.
  WriteFile("pack.pkg", std::string(5000, 'j'));
  ASSERT_EQ(0, Create("pack.pkg", "src/").exitCode);
  const std::vector<SizeLine> lines = ParseSizeLines(RunTool({"list", "pack.pkg"}).out);
  ASSERT_EQ(files_.size() + 1, lines.size());
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    // find returning 0 means each name starts with src\. The trailing '/' of "src/" leaves no '/'
    // in any name.
    EXPECT_EQ(0u, lines[i].text.find("src\\")) << lines[i].text;
    EXPECT_EQ(std::string::npos, lines[i].text.find("/")) << lines[i].text;
  }
  EXPECT_EQ(0, RunTool({"verify", "pack.pkg"}).exitCode);
}

TEST_F(ToolPackageTest, CreateOfAnEmptyFolderMakesAnEmptyPackage) {
  fs::create_directory("nothing");
  const ToolRun created = Create("empty.pkg", "nothing");
  EXPECT_EQ(0, created.exitCode) << created.err;
  // With no entries the package is just the 16-byte header, the same sum as above with no packed
  // data and no records.
  EXPECT_EQ(16u, fs::file_size("empty.pkg"));
  const ToolRun listed = RunTool({"list", "empty.pkg"});
  EXPECT_EQ(0, listed.exitCode);
  EXPECT_EQ("0 entries", ParseSizeLines(listed.out).back().text);
  EXPECT_EQ(0, RunTool({"verify", "empty.pkg"}).exitCode);
}

TEST_F(ToolPackageTest, CreateRefusesBadFoldersWithoutTouchingThePackagePath) {
  WriteFile("plain.txt", "not a folder");
  struct Case {
    std::string package;
    std::string folder;
    std::string reason;
  };
  // A missing folder, a plain file, and a package inside the folder it packs. The last case spells
  // the path through "src/../src" with a trailing '/', and it is still caught. Each exits 1 and
  // creates nothing at the package path.
  const Case cases[] = {
      {"a.pkg", "missing", "missing: no such folder"},
      {"b.pkg", "plain.txt", "plain.txt: is not a folder"},
      {"src/inner.pkg", "src", "inside the folder it packs"},
      {"src/Sub/inner.pkg", "src", "inside the folder it packs"},
      {"src/../src/Sub/inner.pkg", "src/", "inside the folder it packs"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Create(c.package, c.folder);
    EXPECT_EQ(1, run.exitCode) << c.package;
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
    EXPECT_FALSE(fs::exists(c.package)) << c.package;
  }
}

TEST_F(ToolPackageTest, CreateSkipsAFifoWithANoteWithoutWaitingOnIt) {
  const std::string fifo = dir_.File("src/pipe");
  if (!platform::MakeFifo(fifo.c_str())) GTEST_SKIP() << "this platform has no FIFOs";
  ToolRun run;
  // A FIFO opened for reading can wait for a writer, so create runs under a check that it returns
  // at all. It must skip the FIFO rather than wait on it.
  ASSERT_TRUE(testing_support::FinishesWithoutBlocking([&] { run = Create(); }, fifo));
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ("respack: note: src\\pipe: skipped: not a regular file (a FIFO, socket or device)\n",
            run.err);
  // The five regular files are still packed, and the package verifies.
  EXPECT_NE(std::string::npos, run.out.find("5 files packed into pack.pkg")) << run.out;
  EXPECT_EQ(0, RunTool({"verify", "pack.pkg"}).exitCode);
}

TEST_F(ToolPackageTest, CreateReportsAFileItCannotPackAndFails) {
  // The library takes paths of at most 259 characters; this one is longer.
  const fs::path deep = fs::path("src") / std::string(120, 'd') / std::string(150, 'f');
  bool made = false;
  // A system with shorter limits may throw or may simply not make the file; either way the test is
  // skipped.
  try {
    WriteFile(deep.string(), "too deep to pack");
    made = fs::exists(deep);
  } catch (const std::exception&) {
  }
  if (!made) GTEST_SKIP() << "this system cannot make a path that long";

  const ToolRun run = Create();
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find(std::string(150, 'f') + ": left out: ")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("pack.pkg: the package could not be created: 1 file "
                                            "was left out"))
      << run.err;
  // Everything else is still packed, but a package without the file is not written, and no total
  // says otherwise.
  EXPECT_EQ(5u, ParseSizeLines(run.out).size()) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("packed into")) << run.out;
  EXPECT_FALSE(fs::exists("pack.pkg"));
  // Left out on purpose, it fails nothing.
  const ToolRun excluded =
      RunTool({"create", "--exclude", "src\\" + std::string(120, 'd') + "\\*", "pack.pkg", "src"});
  EXPECT_EQ(0, excluded.exitCode) << excluded.err;
  EXPECT_EQ(0, RunTool({"verify", "pack.pkg"}).exitCode);
}

}  // namespace
