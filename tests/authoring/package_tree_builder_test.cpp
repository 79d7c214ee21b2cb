// MakePkgTree_Tool: the package as MakePkg_Tool builds it, and the manager's tree list.
#include <gtest/gtest.h>

#include "authoring/package_builder.h"
#include "authoring/package_tools.h"
#include "authoring_test_support.h"
#include "manager/package_manager.h"

using namespace respack;

using authoring_test::EntriesFor;
using authoring_test::NameRoomBelow;
using authoring_test::RecordingObserver;
using authoring_test::SmallTree;
using authoring_test::TreeContents;
using authoring_test::WriteTree;
using testing_support::HeaderBytes;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

using Tree = std::vector<std::pair<std::string, int32_t>>;

// The tree list is a pre-order walk: each folder's contents come right after it, and each record
// holds its parent's position. sub at 3 is followed by b.bin and deeper (parent 3), c.txt has
// parent 5, and z.txt returns to parent 0.
TEST(MakePkgTreeToolTest, TreeListIsThePreOrderOfTheSourceWithParentPositions) {
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, SmallTree());
  CPackageManager manager(nullptr);
  // A nonzero baseIndex set beforehand shows that the tool resets it to 0.
  manager.Tree().baseIndex = 3;

  ASSERT_TRUE(MakePkgTree_Tool(package.c_str(), source.c_str(), manager));

  const std::string s = source + "\\";
  const Tree expected = {
      {source + "\\*.*", -1},         // 0
      {s + "a.txt", 0},               // 1
      {s + "empty.dat", 0},           // 2
      {s + "sub", 0},                 // 3
      {s + "sub\\b.bin", 3},          // 4
      {s + "sub\\deeper", 3},         // 5
      {s + "sub\\deeper\\c.txt", 5},  // 6
      {s + "z.txt", 0},               // 7
  };
  EXPECT_EQ(expected, TreeContents(manager.Tree()));
  EXPECT_EQ(int32_t(expected.size()), manager.Tree().count);
  EXPECT_EQ(expected.size(), manager.Tree().records.size());
  EXPECT_EQ(0, manager.Tree().baseIndex);
  // The package is the one MakePkg_Tool builds.
  EXPECT_EQ(PackageBytes(EntriesFor(source, SmallTree())), ReadFile(package));
}

// An empty folder still yields the root record, with parent -1, and a package that is a header
// alone with no entries.
TEST(MakePkgTreeToolTest, EmptySourceFolderLeavesOnlyTheRoot) {
  TempDir dir;
  const std::string source = dir.File("empty");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, {});
  CPackageManager manager(nullptr);
  ASSERT_TRUE(MakePkgTree_Tool(package.c_str(), source.c_str(), manager));
  EXPECT_EQ((Tree{{source + "\\*.*", -1}}), TreeContents(manager.Tree()));
  EXPECT_EQ(1, manager.Tree().count);
  EXPECT_EQ(HeaderBytes(100, 0, 16, 0), ReadFile(package));
}

// A run on a folder that cannot be searched keeps the tree list the previous run left. It still
// writes an empty package over the old one and reports the folder once to the observer.
TEST(MakePkgTreeToolTest, UnsearchableSourceLeavesTheTreeListAndAnEmptyPackage) {
  TempDir dir;
  const std::string package = dir.File("out.pkg");
  CPackageManager manager(nullptr);
  WriteTree(dir.File("before"), {{"kept.txt", "k"}});
  ASSERT_TRUE(MakePkgTree_Tool(package.c_str(), dir.File("before").c_str(), manager));
  const Tree before = TreeContents(manager.Tree());

  RecordingObserver observer;
  EXPECT_FALSE(MakePkgTree_Tool(package.c_str(), dir.File("missing").c_str(), manager, &observer));
  EXPECT_EQ(before, TreeContents(manager.Tree()));
  EXPECT_EQ(HeaderBytes(100, 0, 16, 0), ReadFile(package));
  EXPECT_EQ(1u, observer.skipped.size());
}

// An item whose path does not fit a record is left out of the tree list as it is of the package.
TEST(MakePkgTreeToolTest, ItemsLeftOutForTheirLengthHaveNoRecord) {
#ifdef _WIN32
  GTEST_SKIP() << "the fixture needs paths longer than Windows allows by default";
#endif
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  // room is the longest name that still fits a record below source; 0 means the temporary path
  // leaves no usable room, so the test cannot build its case.
  const size_t room = NameRoomBelow(source);
  if (room == 0) GTEST_SKIP() << "temporary folder path unsuited: " << source;
  // One character over room, so this file alone is left out.
  const std::string tooLong(room + 1, 'l');
  WriteTree(source, {{"a.txt", "a"}, {tooLong, "x"}});
  CPackageManager manager(nullptr);
  ASSERT_TRUE(MakePkgTree_Tool(package.c_str(), source.c_str(), manager));
  EXPECT_EQ((Tree{{source + "\\*.*", -1}, {source + "\\a.txt", 0}}), TreeContents(manager.Tree()));
}

}  // namespace
