// SaveImgFile and the file it replaces: links, hard links, permissions, owner, read-only files and
// folders, and long paths end as an ordinary open for writing would leave them, and no temporary
// file is ever left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imageset/image_set_test_util.h"
#include "platform/platform.h"
#include "respack/respack.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using imageset_testing::ExpectedFile;
using imageset_testing::MakeImage;
using imageset_testing::Pointers;
using imageset_testing::TestImage;
using testing_support::FolderNames;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kOld[] = "the old content";

class SaveImgFileTargetTest : public ::testing::Test {
 protected:
  unsigned char Save(const std::string& path) {
    std::vector<void*> pointers = Pointers(images_);
    return SaveImgFile(path.c_str(), uint32_t(images_.size()), nullptr, pointers.data());
  }
  std::string Expected() const { return ExpectedFile(images_, nullptr); }

  // Whether an ordinary open for writing (without truncating) succeeds on `path`.
  static bool OrdinaryOpenSucceeds(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
  }

  TempDir dir_;
  std::vector<TestImage> images_ = {MakeImage(4, 3, 8, 2, 5), MakeImage(2, 2, 4, 0, 9)};
};

#ifndef _WIN32

// Where the link points and how: the target is replaced, the link stays a link.
struct LinkCase {
  const char* what;
  const char* link;      // relative to the scratch folder
  const char* pointsTo;  // as stored in the link
  const char* target;    // relative to the scratch folder
};

TEST_F(SaveImgFileTargetTest, ALinkIsFollowedAndTheFileItLeadsToReplaced) {
  const std::string absoluteTarget = dir_.File("elsewhere/abs.img");
  const LinkCase cases[] = {
      {"link beside its target", "near.img", "real.img", "real.img"},
      {"relative link into another folder", "links/up.img", "../other/real.img", "other/real.img"},
      {"absolute link", "abs-link.img", absoluteTarget.c_str(), "elsewhere/abs.img"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string link = dir_.File(c.link);
    const std::string target = dir_.File(c.target);
    WriteFile(target, kOld);
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(c.pointsTo, link);

    ASSERT_EQ(1, Save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(c.pointsTo, fs::read_symlink(link).string());
    EXPECT_EQ(Expected(), ReadFile(target));
  }
  // A chain of links ends at the same file.
  fs::create_symlink("near.img", dir_.File("chain.img"));
  WriteFile(dir_.File("real.img"), kOld);
  ASSERT_EQ(1, Save(dir_.File("chain.img")));
  EXPECT_TRUE(fs::is_symlink(dir_.File("chain.img")));
  EXPECT_TRUE(fs::is_symlink(dir_.File("near.img")));
  EXPECT_EQ(Expected(), ReadFile(dir_.File("real.img")));
  EXPECT_EQ((std::vector<std::string>{"abs-link.img", "chain.img", "elsewhere", "links", "near.img",
                                      "other", "real.img"}),
            FolderNames(dir_.path()));
  EXPECT_EQ(std::vector<std::string>{"real.img"}, FolderNames(dir_.path() / "other"));
}

TEST_F(SaveImgFileTargetTest, ALinkLeadingNowhereCreatesTheFileItNames) {
  const std::string link = dir_.File("dangling.img");
  fs::create_symlink("created.img", link);
  ASSERT_EQ(1, Save(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Expected(), ReadFile(dir_.File("created.img")));
}

// A file with a second hard link is replaced under the name saved to, like any other: the other
// name keeps the old content whole. Writing it in place instead is what lost sets on full disks.
TEST_F(SaveImgFileTargetTest, AHardLinkedFileIsReplacedUnderTheNameGiven) {
  const std::string first = dir_.File("first.img");
  const std::string second = dir_.File("second.img");
  WriteFile(first, kOld);
  fs::create_hard_link(first, second);
  ASSERT_EQ(1, Save(first));
  EXPECT_EQ(1u, fs::hard_link_count(first));
  EXPECT_EQ(Expected(), ReadFile(first));
  EXPECT_EQ(kOld, ReadFile(second));
  EXPECT_EQ((std::vector<std::string>{"first.img", "second.img"}), FolderNames(dir_.path()));
}

// Each file's permissions stay, and the save is refused exactly where an ordinary open for
// writing is (a read-only file, unless the caller passes over permission checks).
TEST_F(SaveImgFileTargetTest, PermissionsStayAndDecideAsAnOrdinaryOpenWould) {
  const fs::perms cases[] = {
      fs::perms::owner_read | fs::perms::owner_write,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
          fs::perms::others_read | fs::perms::others_exec,
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
      fs::perms::owner_write,
  };
  for (const fs::perms mode : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << unsigned(mode));
    const std::string path = dir_.File("file.img");
    WriteFile(path, kOld);
    fs::permissions(path, mode);
    const bool ordinary = OrdinaryOpenSucceeds(path);

    EXPECT_EQ(ordinary ? 1 : 0, Save(path));
    EXPECT_EQ(mode, fs::status(path).permissions());
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ordinary ? Expected() : std::string(kOld), ReadFile(path));
    EXPECT_EQ(std::vector<std::string>{"file.img"}, FolderNames(dir_.path()));
    fs::remove(path);
  }
}

TEST_F(SaveImgFileTargetTest, AWritableFileInAReadOnlyFolderIsSaved) {
  const fs::path folder = dir_.path() / "locked";
  const std::string path = (folder / "file.img").string();
  WriteFile(path, kOld);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Not privileged, the temporary file cannot be made and the file is written in place.
  ASSERT_TRUE(OrdinaryOpenSucceeds(path));
  const unsigned char saved = Save(path);
  const std::vector<std::string> names = FolderNames(folder);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(1, saved);
  EXPECT_EQ(Expected(), ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"file.img"}, names);
}

TEST_F(SaveImgFileTargetTest, ANewFileInAReadOnlyFolderIsRefused) {
  if (platform::RunsPrivileged()) {
    GTEST_SKIP() << "running privileged, the folder's permissions do not refuse anything";
  }
  const fs::path folder = dir_.path() / "locked";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const unsigned char saved = Save((folder / "file.img").string());
  const std::vector<std::string> names = FolderNames(folder);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(0, saved);
  EXPECT_TRUE(names.empty());
}

TEST_F(SaveImgFileTargetTest, TheOwnerStays) {
  if (!platform::RunsPrivileged()) {
    GTEST_SKIP() << "giving a file another owner needs privileges; unprivileged, the file is "
                    "the caller's and any replacement keeps that owner";
  }
  const std::string path = dir_.File("owned.img");
  WriteFile(path, kOld);
  ASSERT_TRUE(platform::SetFileOwner(path.c_str(), 4321, 4322));
  ASSERT_EQ(1, Save(path));
  unsigned long owner = 0;
  unsigned long group = 0;
  ASSERT_TRUE(platform::GetFileOwner(path.c_str(), &owner, &group));
  EXPECT_EQ(4321u, owner);
  EXPECT_EQ(4322u, group);
  EXPECT_EQ(Expected(), ReadFile(path));
}

TEST_F(SaveImgFileTargetTest, WhatNoOrdinaryOpenWritesIsRefused) {
  fs::create_directory(dir_.path() / "folder.img");
  const std::string fifo = dir_.File("pipe.img");
  const bool haveFifo = platform::MakeFifo(fifo.c_str());
  std::vector<std::string> paths = {dir_.File("folder.img"), dir_.File("missing/file.img")};
  if (haveFifo) paths.push_back(fifo);
  for (const std::string& path : paths) {
    unsigned char saved = 1;
    EXPECT_TRUE(testing_support::FinishesWithoutBlocking([&] { saved = Save(path); }, fifo))
        << path;
    EXPECT_EQ(0, saved) << path;
  }
  if (haveFifo) {
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  EXPECT_TRUE(fs::is_directory(dir_.path() / "folder.img"));
  EXPECT_EQ(haveFifo ? 2u : 1u, FolderNames(dir_.path()).size());
}

#endif  // _WIN32

// Paths up to the longest the library takes are saved, new or replacing, and replaced by a new
// file: the temporary file never makes a path too long, so no save falls back to writing in place.
TEST_F(SaveImgFileTargetTest, PathsUpToTheLimitAreSaved) {
  const std::string base = dir_.path().string() + "/";
  for (const size_t length : {size_t(250), size_t(256), size_t(platform::kMaxPath)}) {
    for (const size_t nameLength : {size_t(1), size_t(8), size_t(40)}) {
      SCOPED_TRACE(testing::Message() << "path of " << length << ", name of " << nameLength);
      const size_t folderLength = length - base.size() - nameLength - 1;
      ASSERT_GT(length, base.size() + nameLength + 1);
      const std::string prefix = std::to_string(length) + "-" + std::to_string(nameLength) + "-";
      const fs::path folder =
          fs::path(base + prefix + std::string(folderLength - prefix.size(), 'f'));
      const std::string path = (folder / std::string(nameLength, 'n')).string();
      ASSERT_EQ(length, path.size());
      fs::create_directories(folder);
      for (const bool replacing : {false, true}) {
        platform::FileIdentity before;
        if (replacing) {
          WriteFile(path, kOld);
          ASSERT_TRUE(platform::GetFileIdentity(path.c_str(), &before).ok());
        }
        ASSERT_EQ(1, Save(path)) << (replacing ? "replacing" : "new");
        EXPECT_EQ(Expected(), ReadFile(path));
        // Replaced by a new file, never written in place, however long the path.
        platform::FileIdentity after;
        ASSERT_TRUE(platform::GetFileIdentity(path.c_str(), &after).ok());
        if (replacing) {
          EXPECT_NE(before, after);
        }
        EXPECT_EQ(std::vector<std::string>{std::string(nameLength, 'n')}, FolderNames(folder));
      }
    }
  }
}

}  // namespace
