// respack update: a package brought in step with a folder holds what a fresh create of the folder
// holds, keeps the packed bytes of what did not change, and is not rewritten when nothing did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "package/entry_inflater.h"
#include "package/mapped_package.h"
#include "support/testing_support.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;

namespace {

// An entry as the package holds it: name, content, and its packed bytes.
struct Entry {
  std::string name;
  std::string content;
  std::string packed;
  bool operator==(const Entry& other) const {
    return name == other.name && content == other.content && packed == other.packed;
  }
};

// Every entry of the package at `path`, in directory order, read with the library's reader.
std::vector<Entry> Entries(const std::string& path) {
  std::vector<Entry> entries;
  CMappedPackage reader;
  if (!reader.Open(path.c_str())) {
    ADD_FAILURE() << path << " does not open";
    return entries;
  }
  const std::string bytes = ReadFile(path);
  CEntryInflater inflater;
  DirectoryEntry entry;
  for (bool found = reader.FirstEntry(entry); found; found = reader.NextEntry(entry)) {
    Entry item;
    item.name = entry.name;
    item.content.assign(entry.size, '\0');
    EXPECT_EQ(StatusCode::kOk,
              reader
                  .ReadEntry(inflater, entry.size == 0 ? nullptr : &item.content[0], entry.size,
                             entry.offset, entry.packedSize)
                  .code())
        << entry.name;
    item.packed = bytes.substr(entry.offset, entry.packedSize);
    entries.push_back(std::move(item));
  }
  return entries;
}

std::vector<std::string> NamesOf(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  return names;
}

std::string Text(size_t length, char seed) {
  std::string text;
  while (text.size() < length) text += std::string("frame ") + seed + " of the walk cycle\n";
  text.resize(length);
  return text;
}

// The folder "base/src" before the changes: files in a few folders, one of them empty, one
// that the changes leave as it is between two that change.
void WriteStartingTree() {
  WriteFile("base/src/a.txt", Text(3000, 'a'));
  WriteFile("base/src/b/c.txt", Text(5000, 'c'));
  WriteFile("base/src/b/d.txt", Text(700, 'd'));
  WriteFile("base/src/b/e.tmp", "scratch");
  WriteFile("base/src/f/empty.dat", "");
  WriteFile("base/src/g.bin", testing_support::Incompressible(4000, 7));
  WriteFile("base/src/z.txt", Text(100, 'z'));
}

// Adds, changes and removes files: a new file in the middle of the walk and a new folder, one
// file changed to other bytes of the same length (only the checksum tells), one to another
// length, one removed, one emptied.
void ChangeTree() {
  WriteFile("base/src/b/cc.txt", Text(1200, 'n'));
  WriteFile("base/src/new/deep/x.txt", Text(900, 'x'));
  std::string sameLength = Text(5000, 'c');
  sameLength[2500] = '!';
  WriteFile("base/src/b/c.txt", sameLength);
  WriteFile("base/src/a.txt", Text(3100, 'a'));
  fs::remove("base/src/b/d.txt");
  WriteFile("base/src/z.txt", "");
}

class ToolUpdateTest : public InScratchFolder<> {
 protected:
  ToolUpdateTest() { WriteStartingTree(); }
};

// The same options given to the first create, the update and the fresh create.
struct OptionsCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> folder;  // the operand(s) after the package
};

const OptionsCase kOptionCases[] = {
    {"Default", {}, {"base/src"}},
    {"OneThread", {"-j", "1"}, {"base/src"}},
    {"ThreeThreads", {"-j3"}, {"base/src"}},
    {"Level", {"--level", "9"}, {"base/src"}},
    {"Directory", {"-C", "base"}, {"src"}},
    {"DirectoryDot", {"-C", "base/src"}, {"."}},
    {"Exclude", {"--exclude", "*.tmp", "--exclude", "*/new/*"}, {"base/src"}},
};

class ToolUpdateOptionsTest : public ToolUpdateTest,
                              public ::testing::WithParamInterface<OptionsCase> {};

ToolRun RunWith(const std::string& command, const std::string& package, const OptionsCase& c) {
  std::vector<std::string> arguments = {command};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  arguments.push_back(package);
  arguments.insert(arguments.end(), c.folder.begin(), c.folder.end());
  return RunTool(arguments);
}

TEST_P(ToolUpdateOptionsTest, MakesWhatAFreshCreateMakes) {
  const OptionsCase& c = GetParam();
  ASSERT_EQ(0, RunWith("create", "p.pkg", c).exitCode);
  const std::vector<Entry> before = Entries("p.pkg");
  ChangeTree();

  const ToolRun update = RunWith("update", "p.pkg", c);
  ASSERT_EQ(0, update.exitCode) << update.err;
  ASSERT_EQ(0, RunWith("create", "fresh.pkg", c).exitCode);
  const std::vector<Entry> updated = Entries("p.pkg");
  const std::vector<Entry> fresh = Entries("fresh.pkg");
  // Same names, same order, same content: and as the same options pack the same bytes, the same
  // package byte for byte.
  EXPECT_EQ(NamesOf(fresh), NamesOf(updated));
  EXPECT_TRUE(fresh == updated);
  EXPECT_TRUE(ReadFile("fresh.pkg") == ReadFile("p.pkg"));
  EXPECT_EQ(0, RunTool({"verify", "p.pkg"}).exitCode);

  // The report names what changed and what went, and not what stayed.
  EXPECT_NE(std::string::npos, update.out.find("updated "));
  EXPECT_NE(std::string::npos, update.out.find("removed "));
  EXPECT_EQ(std::string::npos, update.out.find("g.bin")) << update.out;
  EXPECT_NE(NamesOf(before), NamesOf(updated));
}

INSTANTIATE_TEST_SUITE_P(Options, ToolUpdateOptionsTest, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionsCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(ToolUpdateTest, UnchangedFilesKeepTheirPackedBytesAndOnlyChangedOnesArePacked) {
  // Packed at the slowest level, the entries' bytes differ from what a default update packs, so
  // each entry shows whether it was copied or packed again.
  ASSERT_EQ(0, RunTool({"create", "--level", "12", "p.pkg", "base/src"}).exitCode);
  std::map<std::string, Entry> before;
  for (const Entry& entry : Entries("p.pkg")) before[entry.name] = entry;
  ChangeTree();
  ASSERT_EQ(0, RunTool({"update", "p.pkg", "base/src"}).exitCode);

  const std::map<std::string, bool> changed = {
      {"base/src\\a.txt", true},
      {"base/src\\b\\c.txt", true},
      {"base/src\\b\\cc.txt", true},
      {"base/src\\b\\e.tmp", false},
      {"base/src\\f\\empty.dat", false},
      {"base/src\\g.bin", false},
      {"base/src\\new\\deep\\x.txt", true},
      {"base/src\\z.txt", true},
  };
  const std::vector<Entry> after = Entries("p.pkg");
  ASSERT_EQ(changed.size(), after.size());
  for (const Entry& entry : after) {
    ASSERT_EQ(1u, changed.count(entry.name)) << entry.name;
    std::string path = entry.name;
    for (char& ch : path) ch = ch == '\\' ? '/' : ch;
    EXPECT_EQ(ReadFile(path), entry.content) << entry.name;
    if (changed.at(entry.name)) {
      EXPECT_EQ(testing_support::Compress(entry.content), entry.packed) << entry.name;
    } else {
      EXPECT_EQ(before[entry.name].packed, entry.packed) << entry.name << " was packed again";
    }
  }
}

TEST_F(ToolUpdateTest, NothingChangedLeavesThePackageAsItIs) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "base/src"}).exitCode);
  // Another name of the same file: a package that is rewritten gets a new file under its name,
  // and the two names then part.
  fs::create_hard_link("p.pkg", "other-name.pkg");
  const ToolRun run = RunTool({"update", "p.pkg", "base/src"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("p.pkg: up to date, 7 entries; not rewritten"))
      << run.out;
  EXPECT_TRUE(fs::equivalent("p.pkg", "other-name.pkg"));
  const ToolRun verbose = RunTool({"update", "-v", "p.pkg", "base/src"});
  EXPECT_NE(std::string::npos, verbose.out.find("unchanged base/src\\g.bin")) << verbose.out;

  // One byte of one file changes: the package is rewritten.
  std::string content = ReadFile("base/src/g.bin");
  content[10] = char(content[10] ^ 1);
  WriteFile("base/src/g.bin", content);
  ASSERT_EQ(0, RunTool({"update", "p.pkg", "base/src"}).exitCode);
  EXPECT_FALSE(fs::equivalent("p.pkg", "other-name.pkg"));
  bool found = false;
  for (const Entry& entry : Entries("p.pkg")) {
    if (entry.name == "base/src\\g.bin") {
      EXPECT_EQ(content, entry.content);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(ToolUpdateTest, KeepMissingKeepsEntriesWhoseFilesAreGoneInTheirPlace) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "base/src"}).exitCode);
  const std::vector<Entry> before = Entries("p.pkg");
  const std::vector<std::string> gone = {"base/src\\b\\d.txt", "base/src\\a.txt"};
  fs::remove("base/src/b/d.txt");
  fs::remove("base/src/a.txt");
  WriteFile("base/src/b/cd.txt", "new beside the gone ones");

  const ToolRun run = RunTool({"update", "--keep-missing", "p.pkg", "base/src"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  ASSERT_EQ(0, RunTool({"create", "fresh.pkg", "base/src"}).exitCode);
  const std::vector<Entry> kept = Entries("p.pkg");
  const std::vector<std::string> fresh = NamesOf(Entries("fresh.pkg"));
  // Without the kept entries, the order is create's; each kept entry, unchanged, follows the
  // entry that came before it in the package (or comes first, as it did).
  std::vector<std::string> withoutKept;
  for (const Entry& entry : kept) {
    if (std::find(gone.begin(), gone.end(), entry.name) == gone.end()) {
      withoutKept.push_back(entry.name);
    }
  }
  EXPECT_EQ(fresh, withoutKept);
  for (const std::string& name : gone) {
    size_t at = 0;
    while (at < kept.size() && kept[at].name != name) ++at;
    ASSERT_LT(at, kept.size()) << name << " was not kept";
    size_t old = 0;
    while (before[old].name != name) ++old;
    EXPECT_TRUE(before[old] == kept[at]) << name;
    // The nearest earlier entry of the old package that is still there.
    std::string previous;
    for (size_t k = old; k > 0 && previous.empty(); --k) {
      if (std::find(gone.begin(), gone.end(), before[k - 1].name) == gone.end()) {
        previous = before[k - 1].name;
      }
    }
    size_t expectedAt = 0;
    if (!previous.empty()) {
      while (kept[expectedAt].name != previous) ++expectedAt;
      ++expectedAt;
    }
    // Kept entries that share a predecessor stand together, in their old order.
    while (expectedAt < at &&
           std::find(gone.begin(), gone.end(), kept[expectedAt].name) != gone.end()) {
      ++expectedAt;
    }
    EXPECT_EQ(expectedAt, at) << name;
  }
  // Without it they go, and the package is create's.
  ASSERT_EQ(0, RunTool({"update", "p.pkg", "base/src"}).exitCode);
  EXPECT_TRUE(ReadFile("fresh.pkg") == ReadFile("p.pkg"));
}

TEST_F(ToolUpdateTest, KeepMissingKeepsOnlyWhatIsGoneAndSaysWhatItKept) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "base/src"}).exitCode);
  fs::remove("base/src/a.txt");
  // Up to date but for the kept entry: said so, and -v names it as kept, not as unchanged.
  const ToolRun upToDate = RunTool({"-v", "update", "--keep-missing", "p.pkg", "base/src"});
  ASSERT_EQ(0, upToDate.exitCode) << upToDate.err;
  EXPECT_TRUE(Contains(upToDate.out, "kept without its file base/src\\a.txt")) << upToDate.out;
  EXPECT_FALSE(Contains(upToDate.out, "unchanged base/src\\a.txt")) << upToDate.out;
  EXPECT_TRUE(Contains(upToDate.out, "1 kept without its file; not rewritten")) << upToDate.out;

  // A file that is there but excluded is left out as asked: --keep-missing keeps only entries
  // whose files are gone, so the excluded file's entry goes.
  const std::string excluded = "base/src\\b\\d.txt";
  const ToolRun run =
      RunTool({"-v", "update", "--keep-missing", "--exclude", "*d.txt", "p.pkg", "base/src"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  const std::vector<std::string> names = NamesOf(Entries("p.pkg"));
  EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "base/src\\b\\d.txt"));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "base/src\\a.txt"));
  EXPECT_TRUE(Contains(run.out, "removed " + excluded)) << run.out;
}

TEST_F(ToolUpdateTest, AMissingPackageIsMadeAsCreateMakesIt) {
  const ToolRun run = RunTool({"update", "p.pkg", "base/src"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  ASSERT_EQ(0, RunTool({"create", "fresh.pkg", "base/src"}).exitCode);
  EXPECT_TRUE(ReadFile("fresh.pkg") == ReadFile("p.pkg"));
}

TEST_F(ToolUpdateTest, WhatCreateWouldRefuseFailsAndLeavesThePackage) {
  ASSERT_EQ(0, RunTool({"create", "p.pkg", "base/src"}).exitCode);
  const std::string original = ReadFile("p.pkg");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
  };
  WriteFile("notes.txt", "not a package, but a file of more than sixteen bytes");
  std::vector<Case> cases = {
      {"a folder no host can look up", {"update", "p.pkg", "../x"}, "which no host can look up"},
      {"no folder", {"update", "p.pkg", "nothing"}, "nothing: no such folder"},
      {"not a package", {"update", "notes.txt", "base/src"}, "notes.txt: not a package"},
  };
#ifndef _WIN32
  // A folder of Windows cannot hold two names that differ only in letter case.
  WriteFile("base/src/b/D.TXT", "a twin of d.txt for a host");
  cases.push_back(
      {"a case twin", {"update", "p.pkg", "base/src"}, "a host could not tell its name from"});
#endif
  for (const Case& c : cases) {
    const std::string notes = ReadFile("notes.txt");
    const ToolRun run = RunTool(c.arguments);
    EXPECT_NE(0, run.exitCode) << c.what;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.what << ": " << run.err;
    EXPECT_TRUE(original == ReadFile("p.pkg")) << c.what;
    EXPECT_EQ(notes, ReadFile("notes.txt")) << c.what;
  }
  // Excluded, the twin is no failure.
  EXPECT_EQ(0, RunTool({"update", "--exclude", "*/D.TXT", "p.pkg", "base/src"}).exitCode);
}

}  // namespace
