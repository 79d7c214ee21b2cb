// Folder searches, and whether a search finds anything at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// True when a folder search for `pattern` finds anything: how the library asks whether a path
// exists.
bool Found(const std::string& pattern) {
  platform::FolderSearch search;
  return search.Start(pattern.c_str());
}

// Every item a search reports, in the order reported, with "/" after folder names. A search that
// never ends is cut off, so that such a fault fails instead of hanging.
std::vector<std::string> Items(platform::FolderSearch& search, const std::string& pattern) {
  std::vector<std::string> items;
  if (!search.Start(pattern.c_str())) return items;
  do {
    items.push_back(std::string(search.Name()) + (search.IsDirectory() ? "/" : ""));
  } while (items.size() < 1000 && search.Next());
  return items;
}

std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

class FolderSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"file.txt", "fxle.txt", "fiile.txt", "file.txx", "noext", "two.dots.pkg"})
      WriteFile(dir_.File(name), name);
    ASSERT_TRUE(platform::MakeDirectory(dir_.File("sub").c_str()).ok());
  }

  std::string Pattern(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
};

// Patterns against one folder; results compared as sets, since Windows reports them in its own
// order.
struct PatternCase {
  const char* pattern;
  std::vector<std::string> items;
};

TEST_F(FolderSearchTest, WildcardsMatchAsOnWindows) {
  const std::vector<PatternCase> cases = {
      {"*.*",
       {"./", "../", "file.txt", "file.txx", "fiile.txt", "fxle.txt", "noext", "sub/",
        "two.dots.pkg"}},
      {"*",
       {"./", "../", "file.txt", "file.txx", "fiile.txt", "fxle.txt", "noext", "sub/",
        "two.dots.pkg"}},
      {"*.txt", {"file.txt", "fiile.txt", "fxle.txt"}},
      {"f?le.txt", {"file.txt", "fxle.txt"}},
      {"f*e.txt", {"file.txt", "fiile.txt", "fxle.txt"}},
      {"file.tx?", {"file.txt", "file.txx"}},
      {"*.pkg", {"two.dots.pkg"}},
      {"*dots*", {"two.dots.pkg"}},
      {"no*", {"noext"}},
      {"s*", {"sub/"}},
      {"*.none", {}},
      {"x?", {}},
      {"noext", {"noext"}},
      {"sub", {"sub/"}},
      {"missing.txt", {}},
  };
  for (const PatternCase& c : cases) {
    platform::FolderSearch search;
    EXPECT_EQ(Sorted(c.items), Sorted(Items(search, Pattern(c.pattern)))) << c.pattern;
  }
}

TEST_F(FolderSearchTest, DotAndDotDotAreFolders) {
  platform::FolderSearch search;
  const std::vector<std::string> items = Items(search, Pattern("*"));
  EXPECT_NE(items.end(), std::find(items.begin(), items.end(), "./"));
  EXPECT_NE(items.end(), std::find(items.begin(), items.end(), "../"));
}

TEST_F(FolderSearchTest, AMissingFolderOrNoMatchFindsNothing) {
  for (const char* pattern : {"missing\\*", "missing\\*.*", "missing\\file.txt", "sub\\*.txt"}) {
    platform::FolderSearch search;
    EXPECT_FALSE(search.Start(Pattern(pattern).c_str())) << pattern;
    EXPECT_FALSE(search.Next()) << pattern;
  }
}

TEST_F(FolderSearchTest, ExhaustedOnlyAfterTheLastItem) {
  platform::FolderSearch search;
  ASSERT_TRUE(search.Start(Pattern("f?le.txt").c_str()));
  EXPECT_FALSE(search.Exhausted());
  ASSERT_TRUE(search.Next());
  EXPECT_FALSE(search.Exhausted());
  EXPECT_FALSE(search.Next());
  EXPECT_TRUE(search.Exhausted());

  // Starting again begins a new search, no longer exhausted.
  ASSERT_TRUE(search.Start(Pattern("*.txt").c_str()));
  EXPECT_FALSE(search.Exhausted());
  int items = 1;
  while (search.Next()) ++items;
  EXPECT_EQ(3, items);
  EXPECT_TRUE(search.Exhausted());
  search.Close();
  EXPECT_FALSE(search.Next());
}

TEST_F(FolderSearchTest, SortedByByteValue) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reports items in the file system's own order";
#else
  TempDir dir;
  // Byte order differs from letter order, from case-insensitive order and from signed-char order.
  for (const char* name : {"b", "B", "a", "_", "\xC3\xA9", "A1", "0"})
    WriteFile(dir.File(name), "");
  platform::FolderSearch search;
  EXPECT_EQ((std::vector<std::string>{"./", "../", "0", "A1", "B", "_", "a", "b", "\xC3\xA9"}),
            Items(search, dir.File("*")));
#endif
}

TEST_F(FolderSearchTest, AStartFindsFilesFoldersAndWildcards) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"file.txt", true},    {"sub", true},     {"*.txt", true},    {"f?le.txt", true},
      {"s*", true},          {"*.none", false}, {"missing", false}, {"missing\\file.txt", false},
      {"sub\\*.txt", false}, {"noext", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.second, Found(Pattern(c.first))) << c.first;
  }
  EXPECT_TRUE(Found(dir_.path().string()));
}

}  // namespace
