// The plan of an update: which entries the new package holds, in what order, and whether anything
// is to be written at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/package_update.h"

using namespace respack;
using authoring::PlanUpdate;
using authoring::UpdateFile;
using authoring::UpdatePlan;

namespace {

std::vector<DirectoryEntry> Directory(const std::vector<std::string>& names) {
  std::vector<DirectoryEntry> directory;
  for (const std::string& name : names) {
    DirectoryEntry entry;
    entry.name = name;
    directory.push_back(entry);
  }
  return directory;
}

// A folder's file: its name, the old entry of exactly that name (or none) and whether it keeps it.
UpdateFile File(const std::string& name, size_t original, bool keeps) {
  UpdateFile file;
  file.name = name;
  file.original = original;
  file.keeps = keeps;
  return file;
}

constexpr size_t kNone = UpdateFile::kNoOriginal;

// The new package's names, in order: a file's name, or an old entry's name for one kept without it.
std::vector<std::string> Names(const UpdatePlan& plan, const std::vector<DirectoryEntry>& old,
                               const std::vector<UpdateFile>& files) {
  std::vector<std::string> names;
  for (const authoring::UpdateItem& item : plan.order) {
    names.push_back(item.fromFolder ? files[item.index].name : old[item.index].name);
  }
  return names;
}

TEST(PlanUpdateTest, OrderRemovalsAndWhetherAnythingChanged) {
  const std::vector<DirectoryEntry> old = Directory({"a", "b", "c"});
  const struct {
    const char* what;
    std::vector<UpdateFile> files;
    bool keepMissing;
    std::vector<std::string> names;
    std::vector<size_t> removed;
    bool unchanged;
  } cases[] = {
      {"nothing changed",
       {File("a", 0, true), File("b", 1, true), File("c", 2, true)},
       false,
       {"a", "b", "c"},
       {},
       true},
      {"a changed file",
       {File("a", 0, true), File("b", 1, false), File("c", 2, true)},
       false,
       {"a", "b", "c"},
       {},
       false},
      {"a file gone", {File("a", 0, true), File("c", 2, true)}, false, {"a", "c"}, {1}, false},
      {"a file gone, kept in its place",
       {File("a", 0, true), File("c", 2, true)},
       true,
       {"a", "b", "c"},
       {},
       true},
      {"the first file gone, kept first",
       {File("b", 1, true), File("c", 2, true)},
       true,
       {"a", "b", "c"},
       {},
       true},
      // A file whose name a host cannot tell from an old entry's replaces it, kept or not.
      {"a case rename",
       {File("A", kNone, false), File("b", 1, true), File("c", 2, true)},
       true,
       {"A", "b", "c"},
       {0},
       false},
      {"a new file",
       {File("a", 0, true), File("b", 1, true), File("c", 2, true), File("d", kNone, false)},
       false,
       {"a", "b", "c", "d"},
       {},
       false},
      // Same entries, other order: the package is rewritten in create's order.
      {"another order",
       {File("b", 1, true), File("a", 0, true), File("c", 2, true)},
       false,
       {"b", "a", "c"},
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UpdatePlan plan = PlanUpdate(old, c.files, c.keepMissing, true);
    EXPECT_EQ(c.names, Names(plan, old, c.files));
    EXPECT_EQ(c.removed, plan.removed);
    EXPECT_EQ(c.unchanged, plan.unchanged);
    // A package laid out otherwise than create lays it out is rewritten all the same.
    EXPECT_FALSE(PlanUpdate(old, c.files, c.keepMissing, false).unchanged);
  }
}

TEST(PlanUpdateTest, OnlyChangedFilesAreLeftToPack) {
  authoring::BuildPlan build;
  build.started = true;
  build.steps = {{"a", "", false}, {"link", "a symbolic link", true}, {"b", "", false}};
  const std::vector<UpdateFile> files = {File("a", 0, true), File("b", 1, false)};
  std::vector<UpdateFile> stepped = files;
  stepped[0].step = 0;
  stepped[1].step = 2;
  const authoring::BuildPlan changed = authoring::ChangedFilesPlan(build, stepped);
  EXPECT_FALSE(changed.steps[0].IsFile());
  EXPECT_EQ(build.steps[1].leftOutReason, changed.steps[1].leftOutReason);
  EXPECT_TRUE(changed.steps[2].IsFile());
}

}  // namespace
