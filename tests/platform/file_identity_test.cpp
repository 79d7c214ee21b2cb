// GetFileIdentity and FolderSearch::IsSymbolicLink: what the builder's walk tells links, loops and
// the package being made by.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// On failure this records a non-fatal failure with the status message and returns the identity as
// it was left, which the next test shows is untouched, so default-constructed here.
platform::FileIdentity IdentityOf(const std::string& path) {
  platform::FileIdentity identity;
  const respack::Status status = platform::GetFileIdentity(path.c_str(), &identity);
  EXPECT_TRUE(status.ok()) << status.Message();
  return identity;
}

TEST(FileIdentityTest, OneItemHasOneIdentityByEveryPathAndOthersDiffer) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "same bytes");
  WriteFile(dir.File("b.txt"), "same bytes");
  fs::create_directory(dir.File("folder"));
  // The identity belongs to the item, not to the spelling of its path, and not to its bytes: a.txt
  // and b.txt hold the same text yet differ.
  EXPECT_TRUE(IdentityOf(dir.File("a.txt")) == IdentityOf(dir.File("folder/../a.txt")));
  EXPECT_TRUE(IdentityOf(dir.File("a.txt")) != IdentityOf(dir.File("b.txt")));
  EXPECT_TRUE(IdentityOf(dir.File("folder")) != IdentityOf(dir.File("a.txt")));
  // The test expects a backslash to act as a separator here too, so folder\. names the folder
  // itself.
  EXPECT_TRUE(IdentityOf(dir.File("folder")) == IdentityOf(dir.File("folder\\.")));
#ifndef _WIN32
  // Links are followed: a link has the identity of what it leads to.
  fs::create_symlink(dir.File("a.txt"), dir.File("to-a"));
  fs::create_symlink(dir.File("folder"), dir.File("to-folder"));
  EXPECT_TRUE(IdentityOf(dir.File("to-a")) == IdentityOf(dir.File("a.txt")));
  EXPECT_TRUE(IdentityOf(dir.File("to-folder")) == IdentityOf(dir.File("folder")));
#endif
}

TEST(FileIdentityTest, NothingThereIsAFailureWithTheReasonAndLeavesTheAnswerAlone) {
  TempDir dir;
  // missing/below fails because its parent is absent, not just the last name.
  std::vector<std::string> paths = {dir.File("missing"), dir.File("missing/below")};
#ifndef _WIN32
  fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
  // A link to itself can never be resolved, so looking it up fails like a missing file.
  fs::create_symlink(dir.File("loop"), dir.File("loop"));
  paths.push_back(dir.File("dangling"));
  paths.push_back(dir.File("loop"));
#endif
  for (const std::string& path : paths) {
    // Values that a failed lookup must leave in place, checked below.
    platform::FileIdentity identity{7, 9};
    const respack::Status status = platform::GetFileIdentity(path.c_str(), &identity);
    EXPECT_EQ(respack::StatusCode::kCannotOpen, status.code()) << path;
    EXPECT_NE(0, status.osError()) << path;
    EXPECT_EQ(path, status.subject());
    EXPECT_TRUE((identity == platform::FileIdentity{7, 9})) << path;
  }
  platform::FileIdentity identity;
  // A null path is refused as an invalid argument rather than as a file that cannot be opened.
  EXPECT_EQ(respack::StatusCode::kInvalidArgument,
            platform::GetFileIdentity(nullptr, &identity).code());
}

TEST(FolderSearchLinkTest, ASearchTellsLinksFromWhatTheyLeadTo) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs privileges on Windows";
#else
  TempDir dir;
  WriteFile(dir.File("file.txt"), "x");
  fs::create_directory(dir.File("folder"));
  fs::create_symlink(dir.File("file.txt"), dir.File("link-file"));
  fs::create_symlink(dir.File("folder"), dir.File("link-folder"));
  fs::create_symlink(dir.File("nowhere"), dir.File("link-nowhere"));
  struct Expected {
    bool link;
    bool folder;
    bool regular;
  };
  // For a link, link describes the entry itself while folder and regular describe what it leads
  // to; a dangling link leads to nothing, so both are false.
  const std::map<std::string, Expected> expected = {
      {"file.txt", {false, false, true}},     {"folder", {false, true, false}},
      {"link-file", {true, false, true}},     {"link-folder", {true, true, false}},
      {"link-nowhere", {true, false, false}},
  };
  std::map<std::string, Expected> found;
  platform::FolderSearch search;
  // The pattern *.* is expected to match names without a dot too, such as folder and link-file.
  const std::string pattern = dir.File("*.*");
  for (bool more = search.Start(pattern.c_str()); more; more = search.Next()) {
    found[search.Name()] = {search.IsSymbolicLink(), search.IsDirectory(), search.IsRegularFile()};
  }
  for (const auto& e : expected) {
    // The assertion returns before found[e.first] below could insert a default entry for a missing
    // name.
    ASSERT_EQ(1u, found.count(e.first)) << e.first;
    EXPECT_EQ(e.second.link, found[e.first].link) << e.first;
    EXPECT_EQ(e.second.folder, found[e.first].folder) << e.first;
    EXPECT_EQ(e.second.regular, found[e.first].regular) << e.first;
  }
  // A search for one name, no wildcard, tells the same.
  ASSERT_TRUE(search.Start(dir.File("link-folder").c_str()));
  EXPECT_TRUE(search.IsSymbolicLink());
  EXPECT_TRUE(search.IsDirectory());
  ASSERT_TRUE(search.Start(dir.File("folder").c_str()));
  EXPECT_FALSE(search.IsSymbolicLink());
#endif
}

}  // namespace
