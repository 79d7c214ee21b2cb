// The forms of the commands that take destinations, several paths, names or patterns, and the
// scripting outputs: extract -C/-d/-k/-j, add of files and folders, cat of several names, list -1
// and --json, verify --json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/testing_support.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;
using testing_support::TestEntry;

namespace {

using Tree = std::vector<std::pair<std::string, std::string>>;

// The constructor writes p.pkg with four entries whose stored names mix backslash and forward
// slash. The tests below rely on their directory order: src\a.txt, src\b.txt, src/sub/c.dat,
// top.txt.
class ToolFormsTest : public InScratchFolder<> {
 protected:
  ToolFormsTest() {
    WriteFile("p.pkg", PackageBytes({{"src\\a.txt", "alpha"},
                                     {"src\\b.txt", "beta"},
                                     {"src/sub/c.dat", "gamma"},
                                     {"top.txt", "top"}}));
  }

  // The names of the entries of the package at `path`, as list -1 --raw prints them.
  static std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    const std::string out = RunTool({"list", "-1", "--raw", path}).out;
    // Splits the output at each newline. For "a\nb\n", the first pass pushes "a" and moves at to
    // 2, the second pushes "b" and moves at to 4, which is the size, so the loop ends. Empty
    // output gives no names.
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      names.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
};

// What extracting the whole fixture package should write, as ReadTree reports it: each backslash
// in a stored name becomes a folder separator, so src\a.txt lands at src/a.txt.
const Tree kWholeTree = {
    {"src/a.txt", "alpha"}, {"src/b.txt", "beta"}, {"src/sub/c.dat", "gamma"}, {"top.txt", "top"}};

TEST_F(ToolFormsTest, ExtractWritesBelowTheFolderOfItsOptionOrHere) {
  struct Case {
    std::vector<std::string> arguments;
    std::string destination;
    Tree tree;
  };
  const Case cases[] = {
      {{"extract", "-C", "out", "p.pkg"}, "out", kWholeTree},
      {{"extract", "-d", "out", "p.pkg"}, "out", kWholeTree},
      {{"extract", "--directory=out/deeper", "p.pkg"}, "out/deeper", kWholeTree},
      {{"extract", "p.pkg", "-C", "out", "*.txt"},
       "out",
       {{"src/a.txt", "alpha"}, {"src/b.txt", "beta"}, {"top.txt", "top"}}},
      {{"extract", "-Cout", "p.pkg", "SRC/SUB/*", "top.txt"},
       "out",
       {{"src/sub/c.dat", "gamma"}, {"top.txt", "top"}}},
      {{"extract", "-j", "3", "-C", "out", "p.pkg", "src\\b.txt"}, "out", {{"src/b.txt", "beta"}}},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    // arguments[1] is the first word after the command, which is enough to tell the cases apart in
    // a failure message.
    EXPECT_EQ(0, run.exitCode) << c.arguments[1] << ": " << run.err;
    EXPECT_EQ(c.tree, ReadTree(c.destination)) << c.arguments[1];
    // The summary on standard output names the destination as it was written on the command line.
    EXPECT_NE(std::string::npos, run.out.find(" extracted into " + c.destination)) << run.out;
    // Each case starts from nothing; removing out also removes out/deeper.
    fs::remove_all("out");
  }
  // Without -C, into the current folder.
  fs::create_directory("here");
  // A copy inside here lets the run without -C find its package in the current folder.
  fs::copy_file("p.pkg", "here/p.pkg");
  {
    ScopedCurrentDirectory inside("here");
    const ToolRun run = RunTool({"extract", "p.pkg"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The copy is removed before the check so that ReadTree("here") sees only the extracted files.
    fs::remove("p.pkg");
  }
  EXPECT_EQ(kWholeTree, ReadTree("here"));
}

TEST_F(ToolFormsTest, AFolderWhereThePatternsGoMatchesNothingAndNothingIsWritten) {
  fs::create_directory("out");
  // This snapshot of the current folder shows that a failed run creates nothing beside out.
  const std::vector<std::string> before = testing_support::FolderNames(".");
  // With no -C, out follows the package name and is taken as a pattern, not as a destination.
  const ToolRun run = RunTool({"extract", "p.pkg", "out"});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("p.pkg: no entry matches 'out'")) << run.err;
  // The message also suggests -C out, the form that makes out the destination.
  EXPECT_NE(std::string::npos, run.err.find("-C out")) << run.err;
  EXPECT_EQ("", run.out);
  EXPECT_TRUE(fs::is_empty("out"));
  EXPECT_EQ(before, testing_support::FolderNames("."));
  // A pattern that matches beside one that does not writes nothing either.
  const ToolRun mixed = RunTool({"extract", "-C", "out", "p.pkg", "top.txt", "*.png"});
  EXPECT_EQ(1, mixed.exitCode);
  EXPECT_TRUE(fs::is_empty("out"));
}

TEST_F(ToolFormsTest, KeepOldFilesLeavesWhatIsThereAndSaysSo) {
  // This file already exists in the destination, with contents different from the package's.
  WriteFile("out/src/a.txt", "mine");
#if !defined(_WIN32)
  fs::create_directories("out");
  // On POSIX systems a symbolic link to a file that does not exist stands where top.txt goes, and
  // -k must leave the link itself in place.
  fs::create_symlink("../elsewhere.txt", "out/top.txt");
#endif
  const ToolRun kept = RunTool({"extract", "-k", "-C", "out", "p.pkg"});
  // Leaving files alone counts as a failure, even though the other entries were written.
  EXPECT_EQ(1, kept.exitCode);
  EXPECT_NE(std::string::npos, kept.err.find("out/src/a.txt: left alone")) << kept.err;
  EXPECT_EQ("mine", ReadFile("out/src/a.txt"));
  EXPECT_EQ("beta", ReadFile("out/src/b.txt"));
  EXPECT_EQ("gamma", ReadFile("out/src/sub/c.dat"));
#if !defined(_WIN32)
  EXPECT_NE(std::string::npos, kept.err.find("out/top.txt: left alone")) << kept.err;
  EXPECT_TRUE(fs::is_symlink("out/top.txt"));
  // Of the 4 entries, src/a.txt and top.txt are left alone, so 2 are extracted. This count holds
  // only where the link was made, hence the #if.
  EXPECT_NE(std::string::npos, kept.out.find("2 entries extracted into out, 2 left alone"))
      << kept.out;
#endif
  // Without -k, what is there is replaced, without a word.
  const ToolRun replaced = RunTool({"extract", "-C", "out", "p.pkg"});
  EXPECT_EQ(0, replaced.exitCode) << replaced.err;
  EXPECT_EQ("", replaced.err);
  EXPECT_EQ(kWholeTree, ReadTree("out"));
}

TEST(ToolExtractThreadsTest, TheFilesAndTheOutputAreTheSameWhateverTheThreadCount) {
  // A scratch folder of its own, made without the fixture, because the package here is built in
  // the test.
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  // Many entries, and some that meet: two spellings of one file (the later one wins), a file
  // where a later entry needs a folder (that entry fails), a refused name, a damaged entry.
  std::vector<TestEntry> entries;
  // 150 entries spread over folders set0 to set6, each with its own size and seed. For example, i
  // = 59 gives set3\item59.bin of 50 + 37 * 59 = 2233 bytes.
  for (int i = 0; i < 150; ++i) {
    entries.push_back({"set" + std::to_string(i % 7) + "\\item" + std::to_string(i) + ".bin",
                       testing_support::Incompressible(size_t(50 + 37 * i), uint32_t(i))});
  }
  // Each insert shifts the later positions. The insert at 90 comes after the one at 20, so the
  // forward-slash spelling lies later in the directory and must win.
  entries.insert(entries.begin() + 20, {"same\\file.txt", "first spelling"});
  entries.insert(entries.begin() + 90, {"same/file.txt", "second spelling"});
  entries.insert(entries.begin() + 40, {"clash", "a file"});
  // Placed right after clash, this entry needs clash to be a folder just after it was written as a
  // file.
  entries.insert(entries.begin() + 41, {"clash\\inside.txt", "needs clash as a folder"});
  entries.insert(entries.begin() + 60, {"../outside.txt", "refused"});
  std::string bytes = PackageBytes(entries);
  WriteFile("p.pkg", bytes);

  std::string firstOut;
  std::string firstErr;
  Tree firstTree;
  // The same package is extracted with 1, 2, 3 and 8 threads. The first run's output, errors and
  // tree become the reference for the others.
  for (const char* jobs : {"1", "2", "3", "8"}) {
    const ToolRun run = RunTool({"extract", "-j", jobs, "-C", "out", "p.pkg"});
    // Exit code 1 comes from the refused entry and the clash, while the other entries are still
    // written.
    EXPECT_EQ(1, run.exitCode) << jobs;
    const Tree tree = ReadTree("out");
    // The first tree is never empty, so this branch is taken only on the first pass.
    if (firstTree.empty()) {
      firstOut = run.out;
      firstErr = run.err;
      firstTree = tree;
      // A line ending in a newline for each written file, using the destination path.
      EXPECT_NE(std::string::npos, run.out.find("out/set3/item59.bin\n")) << run.out;
      EXPECT_NE(std::string::npos, run.err.find("refused entry '../outside.txt'")) << run.err;
      EXPECT_NE(std::string::npos, run.err.find("clash")) << run.err;
    } else {
      EXPECT_EQ(firstOut, run.out) << jobs;
      EXPECT_EQ(firstErr, run.err) << jobs;
      EXPECT_TRUE(firstTree == tree) << jobs;
    }
    // In every run, the later spelling's contents must be the ones on disk.
    bool found = false;
    for (const auto& file : tree) {
      if (file.first == "same/file.txt") {
        EXPECT_EQ("second spelling", file.second) << jobs;
        found = true;
      }
    }
    EXPECT_TRUE(found) << jobs;
    fs::remove_all("out");
  }
}

TEST_F(ToolFormsTest, AddTakesFilesAndFoldersNamedAsCreateNamesThem) {
  WriteFile("more/x.txt", "ex");
  WriteFile("more/sub/y.txt", "why");
  WriteFile("more/skip.tmp", "scratch");
  WriteFile("one.txt", "single");
  // Each case restores these bytes first, so every case adds to the same package.
  const std::string original = ReadFile("p.pkg");
  const std::vector<std::string> before = Names("p.pkg");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> added;  // the names the package has afterwards beyond its own
  };
  const Case cases[] = {
      {{"add", "p.pkg", "more"}, {"more\\skip.tmp", "more\\sub\\y.txt", "more\\x.txt"}},
      {{"add", "p.pkg", "one.txt", "more/sub"}, {"one.txt", "more/sub\\y.txt"}},
      {{"add", "-C", "more", "p.pkg", "."}, {"skip.tmp", "sub\\y.txt", "x.txt"}},
      {{"add", "-C", "more", "p.pkg", "sub", "x.txt"}, {"sub\\y.txt", "x.txt"}},
      {{"add", "p.pkg", "one.txt", "--as", "renamed\\one.txt"}, {"renamed\\one.txt"}},
      {{"add", "--exclude", "*.tmp", "p.pkg", "more/"}, {"more\\sub\\y.txt", "more\\x.txt"}},
  };
  for (const Case& c : cases) {
    WriteFile("p.pkg", original);
    const ToolRun run = RunTool(c.arguments);
    // The last argument labels the case in failure messages.
    const std::string shown = c.arguments[c.arguments.size() - 1];
    EXPECT_EQ(0, run.exitCode) << shown << ": " << run.err;
    std::vector<std::string> names = Names("p.pkg");
    ASSERT_GE(names.size(), before.size()) << shown;
    // The package's own names must come first and unchanged, so added entries go after them. Only
    // the tail is compared, after sorting, because the order among added entries is not checked.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), names.begin())) << shown;
    names.erase(names.begin(), names.begin() + long(before.size()));
    std::vector<std::string> expected = c.added;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, names) << shown;
    // Every package produced by add must still pass verify.
    EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode) << shown;
  }
  WriteFile("p.pkg", original);
  ASSERT_EQ(0, RunTool({"add", "p.pkg", "more"}).exitCode);
  // cat finds the stored name more\sub\y.txt when asked with forward slashes.
  EXPECT_EQ("why", RunTool({"cat", "p.pkg", "more/sub/y.txt"}).bytes);
  // Added again, the entries are replaced under their names.
  WriteFile("more/x.txt", "changed");
  const ToolRun again = RunTool({"add", "p.pkg", "more"});
  // Adding the folder again reports each entry that already had that name as replaced.
  EXPECT_NE(std::string::npos, again.out.find("replaced more\\x.txt")) << again.out;
  EXPECT_EQ("changed", RunTool({"cat", "p.pkg", "more/x.txt"}).bytes);
}

TEST_F(ToolFormsTest, AnAddThatCannotTakeEveryFileAddsNothing) {
  WriteFile("more/x.txt", "ex");
  WriteFile("one.txt", "single");
  // Two names that differ only in case, which the package could not tell apart.
  WriteFile("ONE.TXT", "a twin for a host");
  const std::string original = ReadFile("p.pkg");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  // Problems found with the files give exit code 1. Arguments of the wrong form give 2: an
  // absolute path, a path through .., or --as with more than one file.
  const Case cases[] = {
      {{"add", "p.pkg", "more", "missing.txt"}, 1, "missing.txt: no such file"},
      {{"add", "p.pkg", "one.txt", "ONE.TXT"}, 1, "a host could not tell its name from"},
      {{"add", "p.pkg", "/etc/hostname"}, 2, "which no host can look up"},
      {{"add", "p.pkg", "../one.txt"}, 2, "which no host can look up"},
      {{"add", "p.pkg", "more", "--as", "x"}, 1, "more: is a folder"},
      {{"add", "p.pkg", "one.txt", "more", "--as", "x"}, 2, "--as names one file"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(c.exitCode, run.exitCode) << c.message << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
    // The package must be byte for byte the same, even in the first case, where the folder more on
    // its own could have been added.
    EXPECT_TRUE(original == ReadFile("p.pkg")) << c.message;
  }
}

TEST_F(ToolFormsTest, CatWritesTheEntriesInDirectoryOrderEachOnce) {
  struct Case {
    std::vector<std::string> names;
    std::string bytes;
  };
  // Each case is a list of names and the expected bytes. top.txt and SRC/A.TXT give "alphatop",
  // because a.txt comes first in the directory. Two spellings of src/b.txt give "beta" only once.
  const Case cases[] = {
      {{"top.txt", "SRC/A.TXT"}, "alphatop"},
      {{"src\\*"}, "alphabetagamma"},
      {{"*", "src/a.txt", "top.txt"}, "alphabetagammatop"},
      {{"src/b.txt", "SRC\\B.TXT"}, "beta"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"cat", "p.pkg"};
    arguments.insert(arguments.end(), c.names.begin(), c.names.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(0, run.exitCode) << c.bytes << ": " << run.err;
    EXPECT_EQ(c.bytes, run.bytes);
  }
  // top.txt exists, yet nothing is written, because one name is missing and one pattern matches
  // nothing. Both problems are reported.
  const ToolRun missing = RunTool({"cat", "p.pkg", "top.txt", "nothing.txt", "*.png"});
  EXPECT_EQ(1, missing.exitCode);
  EXPECT_EQ("", missing.bytes);
  EXPECT_NE(std::string::npos, missing.err.find("no entry named 'nothing.txt'")) << missing.err;
  EXPECT_NE(std::string::npos, missing.err.find("no entry matches '*.png'")) << missing.err;
}

// Names with a control character, with UTF-8 and with a byte that is not UTF-8.
class ToolScriptingTest : public InScratchFolder<> {
 protected:
  // The four names hold an escape character, UTF-8 bytes and a byte that is not valid UTF-8.
  ToolScriptingTest() {
    WriteFile("p.pkg", PackageBytes({{"plain\\a.txt", "alpha"},
                                     {"ctl\x1bname", "escape"},
                                     {"utf8 \xc3\xa9t\xc3\xa9", "summer"},
                                     {"latin1 \xe9t\xe9", "old"}}));
  }
};

TEST_F(ToolScriptingTest, ListNamesOnlyEscapesUnlessRaw) {
  const ToolRun escaped = RunTool({"list", "-1", "p.pkg"});
  EXPECT_EQ(0, escaped.exitCode) << escaped.err;
  // Without --raw, only the control character is escaped, as \x1b. The backslash in plain\a.txt,
  // the UTF-8 bytes and the non-UTF-8 byte all pass unchanged.
  EXPECT_EQ("plain\\a.txt\nctl\\x1bname\nutf8 \xc3\xa9t\xc3\xa9\nlatin1 \xe9t\xe9\n", escaped.out);
  const ToolRun raw = RunTool({"list", "-1", "--raw", "p.pkg"});
  EXPECT_EQ("plain\\a.txt\nctl\x1bname\nutf8 \xc3\xa9t\xc3\xa9\nlatin1 \xe9t\xe9\n", raw.out);
  const ToolRun chosen = RunTool({"list", "-1", "p.pkg", "*.txt", "CTL*"});
  // *.txt takes only plain\a.txt, and CTL* matches without regard to case. The names come out in
  // directory order.
  EXPECT_EQ("plain\\a.txt\nctl\\x1bname\n", chosen.out);
  // Options that do not go together are command-line errors.
  EXPECT_EQ(2, RunTool({"list", "--raw", "p.pkg"}).exitCode);
  EXPECT_EQ(2, RunTool({"list", "-1", "--json", "p.pkg"}).exitCode);
}

TEST_F(ToolScriptingTest, ListJsonCarriesEveryNameByteForByte) {
  const ToolRun run = RunTool({"list", "--json", "p.pkg"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  const nlohmann::json listing = nlohmann::json::parse(run.bytes);
  EXPECT_EQ("p.pkg", listing["package"]);
  // A freshly built package has no dead space.
  EXPECT_EQ(0, listing["unusedBytes"]);
  const nlohmann::json& entries = listing["entries"];
  ASSERT_EQ(4u, entries.size());
  const std::vector<std::string> stored = {"plain\\a.txt", "ctl\x1bname", "utf8 \xc3\xa9t\xc3\xa9",
                                           "latin1 \xe9t\xe9"};
  const std::vector<std::string> contents = {"alpha", "escape", "summer", "old"};
  // The test expects the first entry's data at byte 16, and each later entry to begin where the
  // previous entry's packed bytes end.
  uint64_t offset = 16;
  for (size_t i = 0; i < entries.size(); ++i) {
    const nlohmann::json& entry = entries[i];
    // The bytes come back as the README says: from nameHex when there is one, else from name.
    std::string bytes;
    if (entry.contains("nameHex")) {
      const std::string hex = entry["nameHex"];
      // Two hex digits make one byte; for example "ff" is parsed as 255. A single trailing digit
      // would be ignored.
      for (size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes += char(std::stoi(hex.substr(k, 2), nullptr, 16));
      }
    } else {
      bytes = entry["name"];
    }
    EXPECT_EQ(stored[i], bytes) << i;
    EXPECT_EQ(contents[i].size(), entry["size"].get<size_t>()) << i;
    EXPECT_EQ(offset, entry["offset"].get<uint64_t>()) << i;
    offset += entry["packedSize"].get<uint64_t>();
  }
  // Only the name that is not UTF-8 has the hex form; its string reads the bytes as Latin-1.
  EXPECT_FALSE(entries[2].contains("nameHex"));
  // Each byte above 0x7f, read as Latin-1, becomes a two-byte UTF-8 sequence in name, so name
  // alone does not give back the stored bytes.
  EXPECT_EQ("latin1 \xc3\xa9t\xc3\xa9", entries[3]["name"]);
  EXPECT_EQ("6c6174696e3120e974e9", entries[3]["nameHex"]);
  // Patterns choose the entries.
  const nlohmann::json chosen =
      nlohmann::json::parse(RunTool({"list", "--json", "p.pkg", "plain*"}).bytes);
  EXPECT_EQ(1u, chosen["entries"].size());
}

TEST_F(ToolScriptingTest, VerifyJsonNamesEachDamagedEntry) {
  const ToolRun sound = RunTool({"verify", "--json", "p.pkg"});
  EXPECT_EQ(0, sound.exitCode) << sound.err;
  const nlohmann::json good = nlohmann::json::parse(sound.bytes);
  EXPECT_EQ(true, good["intact"]);
  // checked counts the entries examined, which is all four.
  EXPECT_EQ(4, good["checked"]);
  EXPECT_TRUE(good["damaged"].empty());

  // The second entry's recorded size one byte too large.
  std::string bytes = ReadFile("p.pkg");
  // Its record: the name's 8 bytes, then the words flags, offset and size.
  const size_t record = bytes.rfind(std::string("ctl\x1bname"));
  ASSERT_NE(std::string::npos, record);
  // Flags and offset take 8 bytes, so record + 16 is the first byte of the size word. Raising it
  // by one changes the recorded size.
  bytes[record + 8 + 8] = char(bytes[record + 8 + 8] + 1);
  WriteFile("p.pkg", bytes);
  const ToolRun damaged = RunTool({"verify", "--json", "p.pkg"});
  EXPECT_EQ(1, damaged.exitCode);
  // The damage is reported in the JSON alone; standard error stays empty.
  EXPECT_EQ("", damaged.err);
  const nlohmann::json bad = nlohmann::json::parse(damaged.bytes);
  EXPECT_EQ(false, bad["intact"]);
  ASSERT_EQ(1u, bad["damaged"].size());
  EXPECT_EQ("ctl\x1bname", bad["damaged"][0]["name"]);
  EXPECT_NE(std::string::npos, bad["damaged"][0]["reason"].get<std::string>().find("recorded"))
      << bad.dump();
}

}  // namespace

namespace {

TEST(ToolCountsTest, ASingleFileIsCountedInTheSingular) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  WriteFile("one/a.txt", "alone");
  const ToolRun run = RunTool({"create", "p.pkg", "one"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  // One packed file is counted in the singular, two in the plural.
  EXPECT_NE(std::string::npos, run.out.find("  1 file packed into p.pkg\n")) << run.out;
  WriteFile("two/a.txt", "first");
  WriteFile("two/b.txt", "second");
  EXPECT_NE(std::string::npos,
            RunTool({"create", "q.pkg", "two"}).out.find("  2 files packed into q.pkg\n"));
}

}  // namespace
