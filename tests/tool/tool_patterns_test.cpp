// Choosing entries by pattern in list, extract and delete; names shown safely; files that are no
// packages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_testing.h"

using namespace respack;

using namespace tool_testing;

namespace {

class ToolPatternsTest : public InScratchFolder<> {
 protected:
  ToolPatternsTest() {
    // The package is built straight from name and content pairs. One name is stored with '/', and
    // names mix case, so matching must ignore both.
    WriteFile("p.pkg", PackageBytes({{"sprites\\a.img", "A"},
                                     {"sprites/b.IMG", "B"},
                                     {"Sprites\\deep\\c.img", "C"},
                                     {"sounds\\a.wav", "W"},
                                     {"readme.txt", "R"}}));
  }
};

struct PatternCase {
  std::vector<std::string> patterns;
  std::vector<std::string> chosen;  // in directory order
};
// '*' crosses separators (it reaches deep\c.img) and ignores case and separator, while '?' matches
// one character. Several patterns choose entries in directory order, not pattern order. Entries
// matched by more than one pattern appear only once.
const PatternCase kPatternCases[] = {
    {{"sprites\\*.img"}, {"sprites\\a.img", "sprites/b.IMG", "Sprites\\deep\\c.img"}},
    {{"SPRITES/?.img"}, {"sprites\\a.img", "sprites/b.IMG"}},
    {{"*.wav", "README.TXT"}, {"sounds\\a.wav", "readme.txt"}},
    {{"*a.*"}, {"sprites\\a.img", "sounds\\a.wav"}},
    {{"*", "*.img"},
     {"sprites\\a.img", "sprites/b.IMG", "Sprites\\deep\\c.img", "sounds\\a.wav", "readme.txt"}},
};

TEST_F(ToolPatternsTest, ListShowsWhatThePatternsMatch) {
  for (const PatternCase& c : kPatternCases) {
    std::vector<std::string> arguments = {"list", "p.pkg"};
    arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(0, run.exitCode) << c.patterns[0] << run.err;
    // The names and their order must match exactly.
    EXPECT_EQ(c.chosen, ListedNames(run)) << c.patterns[0];
  }
}

TEST_F(ToolPatternsTest, ExtractWritesWhatThePatternsMatch) {
  for (const PatternCase& c : kPatternCases) {
    std::vector<std::string> arguments = {"extract", "-C", "out", "p.pkg"};
    arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(0, run.exitCode) << c.patterns[0] << run.err;
    // ReadTree counts the files written. out is removed so the next case starts empty.
    EXPECT_EQ(c.chosen.size(), ReadTree("out").size()) << c.patterns[0];
    std::filesystem::remove_all("out");
  }
}

TEST_F(ToolPatternsTest, DeleteRemovesEveryMatch) {
  const std::string original = ReadFile("p.pkg");
  for (const PatternCase& c : kPatternCases) {
    // The package is restored before each case, since every delete shrinks it.
    WriteFile("p.pkg", original);
    std::vector<std::string> arguments = {"delete", "p.pkg"};
    arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(0, run.exitCode) << c.patterns[0] << run.err;
    const std::vector<std::string> before = {"sprites\\a.img", "sprites/b.IMG",
                                             "Sprites\\deep\\c.img", "sounds\\a.wav", "readme.txt"};
    std::vector<std::string> left;
    for (const std::string& name : before) {
      bool deleted = false;
      // The expected remainder is the starting names minus those the case chooses, in directory
      // order.
      for (const std::string& gone : c.chosen) deleted = deleted || gone == name;
      if (!deleted) left.push_back(name);
    }
    EXPECT_EQ(left, ListedNames(RunTool({"list", "p.pkg"}))) << c.patterns[0];
    EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode) << c.patterns[0];
    // delete prints one size line for each entry it removed.
    EXPECT_EQ(c.chosen.size(), ParseSizeLines("header\n" + run.out).size()) << run.out;
  }
}

TEST_F(ToolPatternsTest, APatternThatMatchesNothingFailsWithTheReason) {
  const std::string original = ReadFile("p.pkg");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Every case exits 1 and leaves the package byte for byte as it was. A name without wildcards
  // that finds nothing is reported as "no entry named" rather than "no entry matches".
  const Case cases[] = {
      {{"list", "p.pkg", "*.png"}, "p.pkg: no entry matches '*.png'"},
      {{"list", "p.pkg", "*.img", "missing"}, "p.pkg: no entry matches 'missing'"},
      {{"extract", "-C", "out", "p.pkg", "*.png"}, "p.pkg: no entry matches '*.png'"},
      {{"delete", "p.pkg", "*.png"}, "p.pkg: no entry matches '*.png'; nothing was deleted"},
      // One pattern that matches nothing keeps the others from deleting anything.
      {{"delete", "p.pkg", "*.img", "*.png"}, "no entry matches '*.png'; nothing was deleted"},
      {{"delete", "p.pkg", "*.img", "gone.txt"}, "no entry named 'gone.txt'; nothing was deleted"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(1, run.exitCode) << c.message;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.message << ": " << run.err;
    EXPECT_EQ(original, ReadFile("p.pkg")) << c.message;
  }
}

TEST(ToolNameDisplayTest, ListEscapesControlCharactersAndKeepsBackslashes) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  // The package holds names with an escape sequence, a tab beside a backslash, and a DEL byte,
  // which create would never make.
  WriteFile("p.pkg", PackageBytes({{"a\x1b[2Jb", "1"}, {"tab\there\\x", "2"}, {"del\x7f", "3"}}));
  const ToolRun run = RunTool({"list", "p.pkg"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  // Control bytes are shown as \xNN. A backslash already in the name is shown as it is, not
  // doubled.
  EXPECT_EQ((std::vector<std::string>{"a\\x1b[2Jb", "tab\\x09here\\x", "del\\x7f"}),
            ListedNames(run));
  // No raw escape byte reaches stdout, so listing cannot move the cursor or clear the screen.
  EXPECT_EQ(std::string::npos, run.out.find('\x1b'));
  // Extract refuses such names and says which, escaped too.
  const ToolRun extracted = RunTool({"extract", "-C", "out", "p.pkg"});
  EXPECT_EQ(std::string::npos, extracted.err.find('\x1b'));
  EXPECT_NE(std::string::npos, extracted.err.find("'a\\x1b[2Jb'")) << extracted.err;
}

TEST(ToolNotAPackageTest, OtherKindsOfFileAreNotPackages) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  struct Case {
    const char* file;
    std::string bytes;
  };
  // 1024 zero bytes with a member name at offset 0 and the "ustar" magic at offset 257, as a tar
  // header has.
  std::string tar(1024, '\0');
  tar.replace(0, 9, "notes.txt");
  tar.replace(257, 5, "ustar");
  // A ZIP local file header start with padding, a tar header, and plain text long enough to fill a
  // package header.
  const Case cases[] = {
      {"archive.zip", std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string(40, 'z')},
      {"archive.tar", tar},
      {"notes.txt", "This is some text, long enough to hold a header.\n"},
  };
  for (const Case& c : cases) {
    WriteFile(c.file, c.bytes);
    // Each command that reads a package gives exactly this message and exits 1.
    for (const char* command : {"list", "verify", "extract", "compact"}) {
      const ToolRun run = RunTool({command, c.file});
      EXPECT_EQ(1, run.exitCode) << command << " " << c.file;
      EXPECT_EQ(std::string("respack: ") + c.file + ": not a package\n", run.err)
          << command << " " << c.file;
    }
    const ToolRun add = RunTool({"add", c.file, c.file, "--as", "x.txt"});
    EXPECT_NE(std::string::npos, add.err.find(std::string(c.file) + ": not a package")) << add.err;
    // add reports the same, and none of the commands changes the file.
    EXPECT_EQ(c.bytes, ReadFile(c.file));
  }
}

}  // namespace

namespace {

TEST(ToolErrorReasonTest, ErrorsNameThePathAndTheSystemsReason) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  WriteFile("p.pkg", PackageBytes({{"a.txt", "A"}}));
  WriteFile("file", "not a folder");
  // "file" is a regular file, so the destination file/out cannot be made below it.
  const ToolRun extracted = RunTool({"extract", "-C", "file/out", "p.pkg"});
  EXPECT_EQ(1, extracted.exitCode);
  EXPECT_NE(std::string::npos,
            extracted.err.find("file/out: cannot create the destination folder: "))
      << extracted.err;
#if !defined(_WIN32)
  // On POSIX systems the message must carry the system's own text for "not a directory".
  EXPECT_NE(std::string::npos, extracted.err.find(std::strerror(ENOTDIR))) << extracted.err;
#endif
}

}  // namespace
