// How AddPkgFile_Tool and DelPkgFile_Tool keep the manager's tree list in step with the package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/package_builder.h"
#include "authoring/package_editor.h"
#include "authoring/package_tools.h"
#include "authoring_test_support.h"
#include "manager/package_manager.h"

using namespace respack;

using authoring_test::SmallTree;
using authoring_test::TreeContents;
using authoring_test::WriteTree;
using testing_support::PackageBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

using Tree = std::vector<std::pair<std::string, int32_t>>;

// A package and tree list built from the small tree; positions as in the builder's tests:
// 0 root, 1 a.txt, 2 empty.dat, 3 sub, 4 sub\b.bin, 5 sub\deeper, 6 sub\deeper\c.txt, 7 z.txt.
class BuiltTree : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.File("src");
    package_ = dir_.File("p.pkg");
    WriteTree(source_, SmallTree());
    ASSERT_TRUE(MakePkgTree_Tool(package_.c_str(), source_.c_str(), manager_));
    ASSERT_EQ(8, manager_.Tree().count);
    WriteFile(dir_.File("new.txt"), "new file");
  }
  std::string S(const std::string& relative) const { return source_ + "\\" + relative; }
  bool Add(const std::string& entryName) {
    return AddPkgFile_Tool(package_.c_str(), dir_.File("new.txt").c_str(), entryName.c_str(),
                           manager_)
        .ok();
  }
  bool Delete(const std::string& entryName) {
    return DelPkgFile_Tool(package_.c_str(), entryName.c_str(), manager_).ok();
  }

  TempDir dir_;
  std::string source_;
  std::string package_;
  CPackageManager manager_{nullptr};
};

// The new record's parent is the record of the folder that holds the entry: a record whose name,
// followed by a separator, begins the entry name; the innermost one when the list holds several.
TEST_F(BuiltTree, AddedRecordTakesTheFolderHoldingItAsParent) {
  struct Case {
    std::string relative;
    int32_t parent;
  };
  const std::vector<Case> cases = {
      {"top.txt", 0},              // directly in the source folder: the root
      {"sub\\n1.txt", 3},          // in sub
      {"sub\\deeper\\n2.txt", 5},  // sub and sub\deeper both begin it: the inner one
      {"sub\\deeper/n3.txt", 5},   // '/' separates too
      {"subway\\n4.txt", 0},       // "sub" is only the start of another folder's name
      {"a.txt\\n5.txt", 1},
  };
  Tree expected = TreeContents(manager_.Tree());
  for (const Case& c : cases) {
    ASSERT_TRUE(Add(S(c.relative))) << c.relative;
    expected.emplace_back(S(c.relative), c.parent);
    EXPECT_EQ(expected, TreeContents(manager_.Tree())) << c.relative;
    EXPECT_EQ(int32_t(expected.size()), manager_.Tree().count);
  }
  ASSERT_TRUE(Add("elsewhere\\x.txt"));
  expected.emplace_back("elsewhere\\x.txt", 0);
  EXPECT_EQ(expected, TreeContents(manager_.Tree()));
}

TEST_F(BuiltTree, ReplacingAnEntryAddsNoSecondRecord) {
  const Tree before = TreeContents(manager_.Tree());
  ASSERT_TRUE(Add(S("sub\\b.bin")));
  EXPECT_EQ(before, TreeContents(manager_.Tree()));
}

TEST_F(BuiltTree, DeletedFileRecordGoesAndLaterParentsFollow) {
  ASSERT_TRUE(Delete(S("sub\\b.bin")));
  const Tree expected = {
      {source_ + "\\*.*", -1}, {S("a.txt"), 0},       {S("empty.dat"), 0},
      {S("sub"), 0},           {S("sub\\deeper"), 3}, {S("sub\\deeper\\c.txt"), 4},
      {S("z.txt"), 0},
  };
  EXPECT_EQ(expected, TreeContents(manager_.Tree()));
  EXPECT_EQ(7, manager_.Tree().count);
  EXPECT_EQ(7u, manager_.Tree().records.size());
}

// The record removed is the one named exactly as the entry, not the first whose name contains it.
TEST_F(BuiltTree, DeleteRemovesTheRecordOfExactlyThatName) {
  const Tree before = TreeContents(manager_.Tree());
  // "src\a" is contained in the earlier "src\a.txt"; "src" in the root's "src\*.*".
  for (const std::string& name : {S("a"), source_}) {
    ASSERT_TRUE(Add(name)) << name;
    ASSERT_TRUE(Delete(name)) << name;
    EXPECT_EQ(before, TreeContents(manager_.Tree())) << name;
  }
}

TEST(EditorTreeListTest, MountRootIsNotMistakenForAnEntryRecord) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  WriteFile(package, PackageBytes({{"x", "x"}}));
  WriteFile(dir.File("new.txt"), "new");
  CPackageManager manager(nullptr);
  {
    CPackageManager mounting(nullptr);
    ASSERT_TRUE(mounting.MountPackage(package.c_str()));
    manager.Tree() = mounting.Tree();
  }
  ASSERT_EQ((Tree{{"Root", 0}}), TreeContents(manager.Tree()));
  ASSERT_TRUE(AddPkgFile_Tool(package.c_str(), dir.File("new.txt").c_str(), "oo", manager));
  EXPECT_EQ((Tree{{"Root", 0}, {"oo", 0}}), TreeContents(manager.Tree()));
  ASSERT_TRUE(DelPkgFile_Tool(package.c_str(), "oo", manager));
  EXPECT_EQ((Tree{{"Root", 0}}), TreeContents(manager.Tree()));
}

}  // namespace
