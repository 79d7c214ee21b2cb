// Adding, replacing and deleting entries of an existing package.
#include <gtest/gtest.h>

#include <filesystem>

#include "package/mapped_package.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;

namespace {

// Each test starts from p.pkg, which create builds from three files, so entries list in the order
// src\a.txt, src\b.txt, src\c.txt, as the tests below expect.
class ToolEditTest : public InScratchFolder<> {
 protected:
  ToolEditTest() {
    WriteFile("src/a.txt", "first entry\n");
    // At 3000 bytes, b.txt puts a large block between a's and c's packed bytes, so the replace and
    // delete tests can show that c still reads after b's bytes change or go.
    WriteFile("src/b.txt", std::string(3000, 'b'));
    WriteFile("src/c.txt", "third entry, packed after the second\n");
    const ToolRun created = RunTool({"create", "p.pkg", "src"});
    // A failed create is only reported here, so the test body still runs and its own checks fail
    // as well.
    EXPECT_EQ(0, created.exitCode) << created.err;
  }

  // The entry's bytes as `cat` gives them, or a marker when it fails.
  std::string Cat(const std::string& name) {
    const ToolRun run = RunTool({"cat", "p.pkg", name});
    // The marker, not an empty string, is returned on failure so it can never equal an expected
    // content, and the mismatch message carries cat's error.
    return run.exitCode == 0 ? run.bytes : "<cat failed: " + run.err + ">";
  }

  // The names `list` shows, in order.
  std::vector<std::string> Names() {
    const ToolRun run = RunTool({"list", "p.pkg"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    return ListedNames(run);
  }

  bool Verifies() { return RunTool({"verify", "p.pkg"}).exitCode == 0; }
};

TEST_F(ToolEditTest, AddPutsANewEntryAtTheEndUnderTheNameAsGiven) {
  // The length 9 is given so that the string keeps its zero byte; with CR, LF and 0x1a as well,
  // the content shows that add stores bytes untouched.
  WriteFile("new.bin", std::string("\0\r\n\x1a new", 9));
  const ToolRun run = RunTool({"add", "p.pkg", "new.bin", "--as", "extra/New.bin"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("added extra/New.bin")) << run.out;
  // The new entry goes last and keeps the spelling given to --as, forward slash and capitals
  // included.
  EXPECT_EQ((std::vector<std::string>{"src\\a.txt", "src\\b.txt", "src\\c.txt", "extra/New.bin"}),
            Names());
  // The lookup spelling differs from the stored name in case and uses '\\' for '/', yet it still
  // finds the entry.
  EXPECT_EQ(ReadFile("new.bin"), Cat("EXTRA\\new.BIN"));
  EXPECT_EQ("first entry\n", Cat("src\\a.txt"));
  EXPECT_EQ(std::string(3000, 'b'), Cat("src\\b.txt"));
  EXPECT_TRUE(Verifies());
}

TEST_F(ToolEditTest, AddUnderAnExistingNameInAnySpellingReplacesThatEntry) {
  WriteFile("replacement.txt", "the second entry, replaced");
  // "SRC/B.TXT" matches src\b.txt, so the entry is replaced in place: it keeps its position and
  // its stored spelling.
  const ToolRun run = RunTool({"add", "p.pkg", "replacement.txt", "--as", "SRC/B.TXT"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("replaced src\\b.txt")) << run.out;
  EXPECT_EQ((std::vector<std::string>{"src\\a.txt", "src\\b.txt", "src\\c.txt"}), Names());
  EXPECT_EQ("the second entry, replaced", Cat("src\\b.txt"));
  EXPECT_EQ("third entry, packed after the second\n", Cat("src\\c.txt"));
  EXPECT_TRUE(Verifies());
}

TEST_F(ToolEditTest, DeleteRemovesOneEntryAndItsBytes) {
  const auto before = fs::file_size("p.pkg");
  const ToolRun run = RunTool({"delete", "p.pkg", "Src/b.TXT"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("deleted src\\b.txt")) << run.out;
  EXPECT_EQ((std::vector<std::string>{"src\\a.txt", "src\\c.txt"}), Names());
  EXPECT_EQ("third entry, packed after the second\n", Cat("src\\c.txt"));
  EXPECT_EQ("first entry\n", Cat("src\\a.txt"));
  // The file must shrink by more than the name's 9 bytes plus 18, so b's packed bytes are removed
  // along with its record.
  EXPECT_LT(fs::file_size("p.pkg"), before - 18 - std::string("src\\b.txt").size());
  EXPECT_TRUE(Verifies());

  // Deleting the last two entries leaves an empty package, which still lists and verifies.
  for (const char* name : {"src\\a.txt", "src\\c.txt"}) {
    ASSERT_EQ(0, RunTool({"delete", "p.pkg", name}).exitCode) << name;
  }
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(Verifies());
}

TEST_F(ToolEditTest, DeleteRemovesEveryRecordOfTheNameAndKeepsSharedBytes) {
  // "A" twice (the later one served) and "B" sharing the packed bytes of the first "A".
  const std::string first = testing_support::Compress("first A");
  const std::string later = testing_support::Compress("later A");
  // "A" and "B" both point at offset 16, which holds the first blob; "a" points just past it. Each
  // has size 7, the length of "first A" and "later A".
  const std::string directory =
      testing_support::DirectoryRecordBytes("A", 0, 16, 7, uint32_t(first.size())) +
      testing_support::DirectoryRecordBytes("B", 0, 16, 7, uint32_t(first.size())) +
      testing_support::DirectoryRecordBytes("a", 0, uint32_t(16 + first.size()), 7,
                                            uint32_t(later.size()));
  // The directory starts at 16 plus both blobs' sizes, right after the data.
  WriteFile("p.pkg",
            testing_support::HeaderBytes(100, 3, uint32_t(16 + first.size() + later.size()),
                                         uint32_t(directory.size())) +
                first + later + directory);
  // The exact name first: "A" is the first record's own name, "a" the later one's.
  ASSERT_EQ("first A", Cat("A"));
  // An exact name wins over one that differs only in case, so "A" and "a" each serve their own
  // record.
  ASSERT_EQ("later A", Cat("a"));

  // Both records of the name go, and each is reported; what stays shares nothing any more.
  const ToolRun run = RunTool({"delete", "p.pkg", "A"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("deleted A")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("deleted a")) << run.out;
  EXPECT_EQ(std::vector<std::string>{"B"}, Names());
  EXPECT_EQ("first A", Cat("B"));
  EXPECT_NE(0, RunTool({"cat", "p.pkg", "A"}).exitCode);
  EXPECT_TRUE(Verifies());
  // Byte for byte, the result is a fresh one-entry package: "B" keeps the shared bytes, and "later
  // A"'s bytes are removed.
  EXPECT_EQ(testing_support::PackageBytes({{"B", "first A"}}), ReadFile("p.pkg"));
}

TEST_F(ToolEditTest, FailedEditsSayWhyAndLeaveThePackageAsItWas) {
  WriteFile("file.txt", "content");
  fs::create_directory("folder");
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  // "a.txt" fails because entries are stored under "src\\"; the 300-byte name exceeds the 259-byte
  // limit the message states.
  const Case cases[] = {
      {{"delete", "p.pkg", "src\\missing.txt"}, "no entry named 'src\\missing.txt'"},
      {{"delete", "p.pkg", "a.txt"}, "no entry named 'a.txt'"},
      {{"add", "p.pkg", "missing.txt", "--as", "x"}, "missing.txt: no such file"},
      {{"add", "p.pkg", "folder", "--as", "x"}, "folder: is a folder"},
      {{"add", "p.pkg", "file.txt", "--as", ""}, "the name is empty"},
      {{"add", "p.pkg", "file.txt", "--as", std::string(300, 'n')}, "longer than 259 bytes"},
      {{"add", "missing.pkg", "file.txt", "--as", "x"}, "missing.pkg: no such file"},
      {{"delete", "missing.pkg", "x"}, "missing.pkg: no such file"},
  };
  const std::string original = ReadFile("p.pkg");
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(1, run.exitCode) << c.reason;
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
    // Every failed edit must leave every byte of p.pkg as it was, not just its entries.
    EXPECT_TRUE(ReadFile("p.pkg") == original) << c.reason;
  }
  // A failed add or delete on a missing package does not create it.
  EXPECT_FALSE(fs::exists("missing.pkg"));
}

TEST_F(ToolEditTest, APackageInUseIsNeitherEditedNorRebuilt) {
  WriteFile("file.txt", "content");
  const std::string original = ReadFile("p.pkg");
  // A program that has the package mounted holds it mapped, as this reader does.
  CMappedPackage mounted;
  // While this mapping is open, the tool cannot open p.pkg for writing, so every edit below must
  // fail.
  ASSERT_TRUE(mounted.Open("p.pkg"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"add", "p.pkg", "file.txt", "--as", "x"},
        {"delete", "p.pkg", "src\\a.txt"}}) {
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(1, run.exitCode) << arguments[0];
    EXPECT_NE(std::string::npos, run.err.find("p.pkg: cannot ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("cannot be opened for writing")) << run.err;
  }
  // Create fails the same way instead of replacing the package under the open mapping.
  const ToolRun rebuilt = RunTool({"create", "p.pkg", "src"});
  EXPECT_EQ(1, rebuilt.exitCode);
  EXPECT_NE(std::string::npos, rebuilt.err.find("p.pkg: the package could not be created"))
      << rebuilt.err;
  mounted.Close();
  // After the mapping closes, the package still holds its original bytes.
  EXPECT_TRUE(ReadFile("p.pkg") == original);
}

}  // namespace
