// Unused bytes: reported by list and verify, removed by compact.
#include <gtest/gtest.h>

#include <filesystem>

#include "package/mapped_package.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;

namespace {

// Pairs a directory record with the bytes it points at, so tests can compare entries without
// unpacking them.
struct RawEntry {
  DirectoryEntry record;
  std::string packed;  // the entry's packed bytes as they lie in the file
};

// Every record of the package with its packed bytes, in directory order.
std::vector<RawEntry> RawEntries(const std::string& path) {
  // The whole file is read, so each entry's packed bytes can be cut out by offset and packedSize.
  const std::string bytes = ReadFile(path);
  CMappedPackage reader;
  // EXPECT rather than ASSERT, since a googletest ASSERT cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(reader.Open(path.c_str()));
  std::vector<RawEntry> entries;
  DirectoryEntry entry;
  for (bool found = reader.FirstEntry(entry); found; found = reader.NextEntry(entry)) {
    entries.push_back({entry, bytes.substr(entry.offset, entry.packedSize)});
  }
  return entries;
}

class ToolCompactTest : public InScratchFolder<> {
 protected:
  // Builds p.pkg from four files: one compressible, two incompressible files of 20000 and 30000
  // bytes, and one short one. Each test starts from this package in its own scratch folder.
  ToolCompactTest() {
    WriteFile("src/a.txt", std::string(5000, 'a') + "first");
    WriteFile("src/b.bin", testing_support::Incompressible(20000, 2));
    WriteFile("src/c.bin", testing_support::Incompressible(30000, 3));
    WriteFile("src/d.txt", "the last entry");
    EXPECT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  }
};

TEST_F(ToolCompactTest, ListAndVerifyReportTheBytesLeftByAReplaceAndADelete) {
  const ToolRun fresh = RunTool({"verify", "p.pkg"});
  // A fresh package has no unused bytes, so nothing follows "all intact".
  EXPECT_EQ("p.pkg: 4 entries checked, all intact\n", fresh.out);

  const auto before = RawEntries("p.pkg");
  WriteFile("small.txt", "replaced");
  // Entry names are given with backslashes, the form in which the tool reports them.
  ASSERT_EQ(0, RunTool({"delete", "p.pkg", "src\\a.txt"}).exitCode);
  ASSERT_EQ(0, RunTool({"add", "p.pkg", "small.txt", "--as", "src\\b.bin"}).exitCode);
  // The deleted entry's bytes are cut out; the replaced entry's old bytes stay behind.
  const uint64_t unused = before[1].record.packedSize;

  // The figure is the packed size of before[1], the old bytes the add leaves in place; it appears
  // in the total line, which is the last size line.
  const ToolRun listed = RunTool({"list", "p.pkg"});
  EXPECT_EQ(0, listed.exitCode) << listed.err;
  const std::string expected = "; " + std::to_string(unused) + " unused bytes";
  EXPECT_NE(std::string::npos, tool_testing::ParseSizeLines(listed.out).back().text.find(expected))
      << listed.out;
  const ToolRun verified = RunTool({"verify", "p.pkg"});
  EXPECT_EQ(0, verified.exitCode);
  // verify appends the same note straight after "all intact".
  EXPECT_NE(std::string::npos, verified.out.find("all intact" + expected)) << verified.out;
}

TEST_F(ToolCompactTest, CompactRemovesExactlyTheUnusedBytesAndKeepsEveryEntryAsItWas) {
  WriteFile("small.txt", "replaced");
  // Replacing two entries leaves two runs of dead bytes for compact to remove.
  ASSERT_EQ(0, RunTool({"add", "p.pkg", "small.txt", "--as", "src\\b.bin"}).exitCode);
  ASSERT_EQ(0, RunTool({"add", "p.pkg", "small.txt", "--as", "src\\d.txt"}).exitCode);
  const auto before = RawEntries("p.pkg");
  const auto sizeBefore = fs::file_size("p.pkg");

  const ToolRun run = RunTool({"compact", "p.pkg"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  const auto after = RawEntries("p.pkg");
  ASSERT_EQ(before.size(), after.size());
  uint64_t live = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].record.name, after[i].record.name);
    EXPECT_EQ(before[i].record.size, after[i].record.size);
    EXPECT_TRUE(before[i].packed == after[i].packed) << before[i].record.name;
    // Each live entry costs its packed bytes, 18 bytes of record and its name: 100 packed bytes
    // under "src\d.txt" add 100 + 18 + 9 = 127.
    live += before[i].record.packedSize + 18 + before[i].record.name.size();
  }
  // Nothing but the header, the entries' bytes and the directory is left.
  EXPECT_EQ(16 + live, fs::file_size("p.pkg"));
  // The reported figure must equal the amount the file actually shrank.
  EXPECT_NE(std::string::npos,
            run.out.find(std::to_string(sizeBefore - fs::file_size("p.pkg")) + " bytes reclaimed"))
      << run.out;
  EXPECT_EQ("p.pkg: 4 entries checked, all intact\n", RunTool({"verify", "p.pkg"}).out);
  // src/d.txt still reads as the replacement after compact, and cat accepts the name with a
  // forward slash.
  EXPECT_EQ("replaced", RunTool({"cat", "p.pkg", "src/d.txt"}).bytes);
}

TEST_F(ToolCompactTest, CompactOfACompactPackageLeavesItByteForByte) {
  const std::string original = ReadFile("p.pkg");
  const ToolRun run = RunTool({"compact", "p.pkg"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  // The leading space keeps a figure such as 10 from matching.
  EXPECT_NE(std::string::npos, run.out.find(" 0 bytes reclaimed")) << run.out;
  EXPECT_TRUE(original == ReadFile("p.pkg"));
}

TEST_F(ToolCompactTest, CompactRefusesADamagedPackageAndLeavesIt) {
  std::string bytes = ReadFile("p.pkg");
  bytes[20] = char(bytes[20] ^ 0x55);  // inside the first entry's packed bytes
  WriteFile("p.pkg", bytes);
  const ToolRun run = RunTool({"compact", "p.pkg"});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("not compacting it")) << run.err;
  // The package must be left exactly as damaged, so compact checks it before rewriting anything.
  EXPECT_TRUE(bytes == ReadFile("p.pkg"));
}

TEST_F(ToolCompactTest, CompactRefusesAPackageInUse) {
  WriteFile("small.txt", "replaced");
  ASSERT_EQ(0, RunTool({"add", "p.pkg", "small.txt", "--as", "src\\b.bin"}).exitCode);
  const std::string original = ReadFile("p.pkg");
  CMappedPackage mounted;
  // The open mapping holds the file, so the tool cannot open it for writing; it is closed before
  // the contents are compared.
  ASSERT_TRUE(mounted.Open("p.pkg"));
  const ToolRun run = RunTool({"compact", "p.pkg"});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("cannot be opened for writing")) << run.err;
  mounted.Close();
  EXPECT_TRUE(original == ReadFile("p.pkg"));
}

TEST_F(ToolCompactTest, CreateLeavesOutTemporaryFilesOfInterruptedCommandsWithANote) {
  // Only the name shaped like the tool's own temporary file is left out with a note, and the other
  // is packed like any other file.
  WriteFile("src/.~respack-0123abcd.tmp", "half a package");
  WriteFile("src/.~respack-notatemp.tmp", "an ordinary file after all");
  const ToolRun run = RunTool({"create", "q.pkg", "src"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("note: src\\.~respack-0123abcd.tmp: left out"))
      << run.err;
  EXPECT_EQ("an ordinary file after all",
            RunTool({"cat", "q.pkg", "src/.~respack-notatemp.tmp"}).bytes);
  EXPECT_NE(0, RunTool({"cat", "q.pkg", "src/.~respack-0123abcd.tmp"}).exitCode);
}

TEST_F(ToolCompactTest, EditsKeepThePackagesPermissions) {
  // Owner read-write plus group read is unusual enough that a rewrite with default permissions
  // would show.
  fs::permissions("p.pkg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                  fs::perm_options::replace);
  const fs::perms before = fs::status("p.pkg").permissions();
  WriteFile("small.txt", "replaced");
  ASSERT_EQ(0, RunTool({"add", "p.pkg", "small.txt", "--as", "src\\b.bin"}).exitCode);
  EXPECT_EQ(before, fs::status("p.pkg").permissions());
  ASSERT_EQ(0, RunTool({"compact", "p.pkg"}).exitCode);
  EXPECT_EQ(before, fs::status("p.pkg").permissions());
  // Creating p.pkg again over the existing package keeps its permissions too.
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
  EXPECT_EQ(before, fs::status("p.pkg").permissions());
}

}  // namespace
