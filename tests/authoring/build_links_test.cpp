// The builder and symbolic links, as a library host sees them: passed over (and reported through
// CBuildObserver::PassedOver) unless followed, and when followed never into the package being made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "authoring/package_builder.h"
#include "authoring/package_tools.h"
#include "authoring_test_support.h"
#include "manager/package_manager.h"

using namespace respack;

using authoring_test::ReadPackage;
using authoring_test::RecordingObserver;
using authoring_test::TreeContents;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Keeps what is passed over apart from what is left out for a fault.
class CLinkObserver : public CBuildObserver {
 public:
  void Packed(const char* name, uint32_t, uint32_t) override { packed.emplace_back(name); }
  void Skipped(const char* path, const char* reason) override {
    skipped.emplace_back(path, reason);
  }
  void PassedOver(const char* path, const char* reason) override {
    passedOver.emplace_back(path, reason);
  }
  std::vector<std::string> packed;
  std::vector<std::pair<std::string, std::string>> skipped;
  std::vector<std::pair<std::string, std::string>> passedOver;
};

std::vector<std::string> EntryNames(const std::string& package) {
  std::vector<std::string> names;
  for (const auto& entry : ReadPackage(package).directory) names.push_back(entry.name);
  return names;
}

class BuildLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "making symbolic links needs privileges on Windows";
#endif
    WriteFile(dir_.File("src/a.txt"), "A");
    WriteFile(dir_.File("outside/c.txt"), "C");
  }
  TempDir dir_;
  const std::string source_ = dir_.File("src");
  const std::string package_ = dir_.File("src/p.pkg");
};

TEST_F(BuildLinksTest, EachBuilderPassesOverLinksUnlessTheyAreFollowed) {
  std::filesystem::create_symlink(dir_.File("outside"), dir_.File("src/ldir"));
  const std::string out = dir_.File("out.pkg");
  struct Case {
    authoring::LinkPolicy links;
    std::vector<std::string> entries;
    std::vector<std::pair<std::string, std::string>> passedOver;
  };
  const Case cases[] = {
      {authoring::LinkPolicy::kSkip,
       {source_ + "\\a.txt"},
       {{source_ + "\\ldir", authoring::kLinkNotFollowedReason}}},
      {authoring::LinkPolicy::kFollow, {source_ + "\\a.txt", source_ + "\\ldir\\c.txt"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links == authoring::LinkPolicy::kSkip ? "skip" : "follow");
    CLinkObserver plain;
    ASSERT_TRUE(
        MakePkg_Tool(out.c_str(), source_.c_str(), &plain, platform::DefaultFileSystem(), c.links));
    EXPECT_EQ(c.entries, EntryNames(out));
    EXPECT_EQ(c.entries, plain.packed);
    EXPECT_EQ(c.passedOver, plain.passedOver);
    EXPECT_TRUE(plain.skipped.empty());

    // The tree builder walks alike, and an item passed over gets no tree record.
    CPackageManager manager(nullptr);
    CLinkObserver tree;
    ASSERT_TRUE(MakePkgTree_Tool(out.c_str(), source_.c_str(), manager, &tree, c.links));
    EXPECT_EQ(c.entries, EntryNames(out));
    EXPECT_EQ(c.passedOver, tree.passedOver);
    const auto records = TreeContents(manager.Tree());
    EXPECT_EQ(c.links == authoring::LinkPolicy::kSkip ? 2u : 4u, records.size());
  }
}

TEST_F(BuildLinksTest, AnObserverThatKnowsOnlySkippedHearsOfEveryLinkPassedOver) {
  std::filesystem::create_symlink(dir_.File("outside/c.txt"), dir_.File("src/lfile"));
  RecordingObserver observer;
  ASSERT_TRUE(MakePkg_Tool(dir_.File("out.pkg").c_str(), source_.c_str(), &observer));
  ASSERT_EQ(1u, observer.skipped.size());
  EXPECT_EQ(source_ + "\\lfile", observer.skipped[0].first);
  EXPECT_EQ(authoring::kLinkNotFollowedReason, observer.skipped[0].second);
}

// The package lies inside the folder it is made from: the library (unlike the tool) does not
// refuse that, but never packs the package into itself, directly or through a followed link.
TEST_F(BuildLinksTest, ThePackageBeingMadeIsNeverPackedIntoItself) {
  // A package built before, which the build replaces: it, and links to it, are passed over; the
  // file the new package is written to is left out without a word.
  WriteFile(package_, "the package built before");
  std::filesystem::create_symlink("p.pkg", dir_.File("src/lpkg"));
  std::filesystem::create_symlink(".", dir_.File("src/here"));
  std::filesystem::create_symlink(dir_.File(""), dir_.File("src/top"));
  CLinkObserver observer;
  ASSERT_TRUE(MakePkg_Tool(package_.c_str(), source_.c_str(), &observer,
                           platform::DefaultFileSystem(), authoring::LinkPolicy::kFollow));
  EXPECT_EQ(std::vector<std::string>{source_ + "\\a.txt"}, EntryNames(package_));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {source_ + "\\here", authoring::kLinkToPackageFolderReason},
      {source_ + "\\lpkg", authoring::kLinkToPackageReason},
      {source_ + "\\p.pkg", authoring::kPackageItselfReason},
      {source_ + "\\top", authoring::kLinkToPackageFolderReason},
  };
  EXPECT_EQ(expected, observer.passedOver);
  EXPECT_TRUE(observer.skipped.empty());
}

}  // namespace
