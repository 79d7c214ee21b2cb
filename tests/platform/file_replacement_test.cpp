// The file replacement transaction: writers take turns on one file, a read-modify-write under the
// lock never loses another writer's change, the temporary file is never readable by others,
// stale temporaries go and live ones stay, and a replacement inside an open folder follows no link.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using platform::FileReplacement;
using platform::Folder;
using testing_support::FolderNames;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

Status WriteAll(platform::File& file, const std::string& bytes) {
  return file.Write(bytes.data(), uint32_t(bytes.size()));
}

// The temporary files in `folder`.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : FolderNames(folder)) {
    if (platform::IsTemporaryFileName(name.c_str())) names.push_back(name);
  }
  return names;
}

TEST(FileReplacementTest, ReplacesWholeOrLeavesTheOldContent) {
  TempDir dir;
  const std::string path = dir.File("file.bin");
  WriteFile(path, "old");
  {
    FileReplacement abandoned;
    ASSERT_TRUE(abandoned.Begin(path.c_str()).ok());
    EXPECT_TRUE(abandoned.TargetExisted());
    ASSERT_TRUE(WriteAll(abandoned.Content(), "half of the new").ok());
  }
  EXPECT_EQ("old", ReadFile(path));
  EXPECT_EQ((std::vector<std::string>{"file.bin"}), FolderNames(dir.path()));

  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(path.c_str()).ok());
  ASSERT_TRUE(WriteAll(replacement.Content(), "new").ok());
  ASSERT_TRUE(replacement.Commit().ok());
  EXPECT_TRUE(replacement.Committed());
  EXPECT_EQ("new", ReadFile(path));
  EXPECT_EQ((std::vector<std::string>{"file.bin"}), FolderNames(dir.path()));
}

TEST(FileReplacementTest, AnEditStartsFromTheOldContent) {
  TempDir dir;
  const std::string path = dir.File("file.bin");
  WriteFile(path, "0123456789");
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(path.c_str()).ok());
  ASSERT_TRUE(replacement.CopyTargetToContent().ok());
  platform::File& content = replacement.Content();
  ASSERT_TRUE(content.SeekTo(10).ok());
  ASSERT_TRUE(WriteAll(content, "ab").ok());
  ASSERT_TRUE(replacement.Commit().ok());
  EXPECT_EQ("0123456789ab", ReadFile(path));
}

TEST(FileReplacementTest, ASecondWriterWaitsOrIsToldTheFileIsBusy) {
  TempDir dir;
  const std::string path = dir.File("file.bin");
  WriteFile(path, "old");
  {
    const std::string& target = path;
    FileReplacement first;
    ASSERT_TRUE(first.Begin(target.c_str()).ok());
    FileReplacement::Options noWait;
    noWait.wait = false;
    FileReplacement second;
    const Status busy = second.Begin(target.c_str(), noWait);
    EXPECT_EQ(StatusCode::kBusy, busy.code()) << busy.Message();
    ASSERT_TRUE(WriteAll(first.Content(), "first").ok());
    ASSERT_TRUE(first.Commit().ok());
    ASSERT_TRUE(second.Begin(target.c_str(), noWait).ok());
    ASSERT_TRUE(WriteAll(second.Content(), "second").ok());
    ASSERT_TRUE(second.Commit().ok());
    EXPECT_EQ("second", ReadFile(target));
  }
}

// Threads that each read a number, add one and write it back, under the writer lock: not one
// increment may be lost, however the threads interleave (and whichever thread's move replaced the
// file another was waiting on).
TEST(FileReplacementTest, ReadModifyWriteUnderTheLockLosesNoChange) {
  TempDir dir;
  const std::string path = dir.File("counter.txt");
  WriteFile(path, "0");
  constexpr int kThreads = 6;
  constexpr int kIncrements = 25;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIncrements; ++i) {
        FileReplacement replacement;
        Status status = replacement.Begin(path.c_str());
        if (status.ok()) status = replacement.CopyTargetToContent();
        char digits[32] = {};
        uint32_t got = 0;
        if (status.ok()) status = replacement.Content().SeekTo(0);
        if (status.ok()) status = replacement.Content().Read(digits, sizeof(digits) - 1, &got);
        if (status.ok() && got == 0) status = Status(StatusCode::kReadFailed, "no number");
        const std::string next =
            status.ok() ? std::to_string(std::stoi(std::string(digits, got)) + 1) : std::string();
        if (status.ok()) status = replacement.Content().SeekTo(0);
        if (status.ok()) status = WriteAll(replacement.Content(), next);
        if (status.ok()) status = replacement.Commit();
        if (!status.ok()) {
          failures[size_t(t)] = status.Message();
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ("", failure);
  EXPECT_EQ(std::to_string(kThreads * kIncrements), ReadFile(path));
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(FileReplacementTest, StaleTemporariesGoAndLiveOnesStay) {
  TempDir dir;
  // Left by a writer that was killed: nobody holds it.
  const std::string stale = dir.File(".~respack-0123abcd.tmp");
  WriteFile(stale, "left by a killed writer");
  // Names that only look alike are no temporaries of ours.
  WriteFile(dir.File(".~respack-0123abcg.tmp"), "kept");
  WriteFile(dir.File(".~respack-0123abc.tmp"), "kept");

  FileReplacement live;
  ASSERT_TRUE(live.Begin(dir.File("a.bin").c_str()).ok());
  EXPECT_FALSE(fs::exists(stale));
  ASSERT_EQ(1u, Temporaries(dir.path()).size());
  const std::string liveTemporary = Temporaries(dir.path())[0];

  // Another writer in the same folder leaves the live temporary alone.
  FileReplacement other;
  ASSERT_TRUE(other.Begin(dir.File("b.bin").c_str()).ok());
  EXPECT_TRUE(fs::exists(dir.path() / liveTemporary));
  ASSERT_TRUE(WriteAll(other.Content(), "b").ok());
  ASSERT_TRUE(other.Commit().ok());

  ASSERT_TRUE(WriteAll(live.Content(), "a").ok());
  ASSERT_TRUE(live.Commit().ok());
  EXPECT_EQ("a", ReadFile(dir.File("a.bin")));
  EXPECT_EQ((std::vector<std::string>{".~respack-0123abc.tmp", ".~respack-0123abcg.tmp", "a.bin",
                                      "b.bin"}),
            FolderNames(dir.path()));
}

// Writers of other files in the same folder look for stale temporaries at every Begin, also while
// a commit moves its temporary into place: the search must never take that temporary for stale
// and delete it, nor the file it has just become.
TEST(FileReplacementTest, SearchesForStaleTemporariesNeverTouchACommitInFlight) {
  TempDir dir;
  constexpr int kRounds = 300;
  const std::string target = dir.File("kept.bin");
  std::atomic<bool> done{false};
  std::thread searcher([&] {
    // Each Begin searches the folder; abandoning it removes only its own temporary.
    while (!done.load()) {
      FileReplacement other;
      if (other.Begin(dir.File("other.bin").c_str()).ok()) {
        EXPECT_TRUE(other.Content().Write("x", 1).ok());
      }
    }
  });
  std::string failure;
  for (int round = 0; round < kRounds && failure.empty(); ++round) {
    const std::string content = "round " + std::to_string(round);
    FileReplacement replacement;
    const respack::Status begun = replacement.Begin(target.c_str());
    respack::Status status = begun.ok() ? WriteAll(replacement.Content(), content) : begun;
    if (status.ok()) status = replacement.Commit();
    if (!status.ok()) {
      failure = "round " + std::to_string(round) + ": " + status.Message();
    } else if (ReadFile(target) != content) {
      failure = "round " + std::to_string(round) + ": the committed file is gone or other";
    }
  }
  done = true;
  searcher.join();
  EXPECT_EQ("", failure);
}

TEST(FileReplacementTest, AMappedFileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("mapped.bin");
  WriteFile(path, "mapped bytes");
  platform::MappedFile mapped;
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), &mapped).ok());
  FileReplacement refused;
  const Status status = refused.Begin(path.c_str());
  EXPECT_EQ(StatusCode::kCannotOpen, status.code());
  EXPECT_EQ(EBUSY, status.osError());

  // Mapped after the start: refused at the move, and the old content stays.
  platform::UnmapFile(&mapped);
  FileReplacement late;
  ASSERT_TRUE(late.Begin(path.c_str()).ok());
  ASSERT_TRUE(WriteAll(late.Content(), "new").ok());
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), &mapped).ok());
  EXPECT_EQ(StatusCode::kCannotOpen, late.Commit().code());
  platform::UnmapFile(&mapped);
  EXPECT_EQ("mapped bytes", ReadFile(path));
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

#ifndef _WIN32

// Whatever the target's permissions, nobody but the owner may read the new content while it is
// written; the finished file has the target's permissions, or a new file's.
TEST(FileReplacementTest, TheTemporaryIsTheOwnersAloneUntilItIsInPlace) {
  const fs::perms cases[] = {fs::perms::owner_read | fs::perms::owner_write,
                             fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read,
                             fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all};
  TempDir dir;
  for (const fs::perms mode : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << unsigned(mode));
    const std::string path = dir.File("file.bin");
    WriteFile(path, "old");
    fs::permissions(path, mode);
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(path.c_str()).ok());
    const std::vector<std::string> temporaries = Temporaries(dir.path());
    ASSERT_EQ(1u, temporaries.size());
    const fs::perms during = fs::status(dir.path() / temporaries[0]).permissions();
    EXPECT_EQ(fs::perms::none, during & (fs::perms::group_all | fs::perms::others_all));
    ASSERT_TRUE(WriteAll(replacement.Content(), "new").ok());
    ASSERT_TRUE(replacement.Commit().ok());
    EXPECT_EQ(mode, fs::status(path).permissions());
  }
}

// Inside an open folder no link is followed: a link where the file goes is replaced by the file,
// and a link where a folder is expected is refused, so nothing outside the folder changes.
TEST(FileReplacementTest, AnOpenFolderFollowsNoLink) {
  TempDir dir;
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  WriteFile((outside / "victim").string(), "victim");
  fs::create_directories(dir.path() / "dest");
  fs::create_symlink(outside / "victim", dir.path() / "dest" / "file");
  fs::create_directory_symlink(outside, dir.path() / "dest" / "sub");

  Folder dest;
  ASSERT_TRUE(Folder::Open(dir.File("dest").c_str(), &dest).ok());
  FileReplacement replacement;
  ASSERT_TRUE(replacement.BeginIn(dest, "file", FileReplacement::Options()).ok());
  ASSERT_TRUE(WriteAll(replacement.Content(), "entry").ok());
  ASSERT_TRUE(replacement.Commit().ok());
  EXPECT_FALSE(fs::is_symlink(dir.path() / "dest" / "file"));
  EXPECT_EQ("entry", ReadFile(dir.File("dest/file")));
  EXPECT_EQ("victim", ReadFile((outside / "victim").string()));

  Folder sub;
  const Status refused = dest.OpenChild("sub", true, &sub);
  EXPECT_EQ(StatusCode::kCannotOpen, refused.code());
  EXPECT_EQ(ELOOP, refused.osError());
  Folder made;
  ASSERT_TRUE(dest.OpenChild("made", true, &made).ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "dest" / "made"));
  EXPECT_EQ((std::vector<std::string>{"victim"}), FolderNames(outside));
}

#endif  // _WIN32

}  // namespace
