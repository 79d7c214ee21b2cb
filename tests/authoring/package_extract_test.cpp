// Extracting entries into a folder: names that would leave it refused, links in it never followed,
// files already there kept when asked, and the same files and the same account of each entry
// whatever the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "authoring/package_extract.h"
#include "authoring/package_reading.h"
#include "package/mapped_package.h"
#include "support/test_support.h"

using namespace respack;
using authoring::ExtractStep;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

namespace fs = std::filesystem;

namespace {

// One call of the observer, as text that names the call, the entry and what the call says:
// "written NAME PATH", "refused NAME PROBLEM", "failed NAME STEP PATH CODE", ...
class CRecordingExtract : public authoring::CExtractObserver {
 public:
  explicit CRecordingExtract(std::string root) : root_(std::move(root)) {}

  void Written(const DirectoryEntry& entry, const std::string& path) override {
    events.push_back("written " + entry.name + " " + Below(path));
  }
  void Kept(const DirectoryEntry& entry, const std::string& path) override {
    events.push_back("kept " + entry.name + " " + Below(path));
  }
  void Refused(const DirectoryEntry& entry, const NameVerdict& verdict) override {
    events.push_back("refused " + entry.name + " " + std::to_string(int(verdict.problem)));
  }
  void ThroughLink(const DirectoryEntry& entry, const std::string& folder) override {
    events.push_back("link " + entry.name + " " + Below(folder));
  }
  void Unreadable(const DirectoryEntry& entry, const Status& status) override {
    events.push_back("unreadable " + entry.name + " " + std::to_string(int(status.detail())));
  }
  void Failed(const DirectoryEntry& entry, ExtractStep step, const std::string& path,
              const Status& status) override {
    events.push_back("failed " + entry.name + " " + std::to_string(int(step)) + " " + Below(path) +
                     " " + std::to_string(int(status.code())));
  }

  std::vector<std::string> events;

 private:
  // The path below the destination, or the path itself when it lies elsewhere.
  std::string Below(const std::string& path) const {
    return path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : path;
  }
  std::string root_;
};

// Every regular file below `root`, with its bytes, sorted by path.
std::vector<std::pair<std::string, std::string>> ReadTree(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(fs::path(root))) {
    if (item.is_symlink() || !item.is_regular_file()) continue;
    files.emplace_back(fs::relative(item.path(), fs::path(root)).generic_string(),
                       ReadFile(item.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A package of `entries` in a folder of its own, read for extraction.
class ExtractTest : public ::testing::Test {
 protected:
  void Open(const std::vector<TestEntry>& entries) { Open(PackageBytes(entries)); }
  void Open(const std::string& bytes) {
    WriteFile(package_, bytes);
    ASSERT_TRUE(authoring::ReadPackageListing(package_, reader_, &listing_).ok());
  }
  // Extracts every entry into `destination`; the observer's record goes to `events`.
  Status Extract(const std::string& destination, bool keepOld, unsigned threads,
                 std::vector<std::string>* events, authoring::ExtractResult* result) {
    authoring::ExtractOptions options;
    options.destination = destination;
    options.keepOld = keepOld;
    options.threads = threads;
    CRecordingExtract observer(destination + "/");
    const Status status =
        authoring::ExtractEntries(reader_, listing_.entries, options, observer, result);
    *events = std::move(observer.events);
    return status;
  }

  TempDir dir_;
  const std::string package_ = dir_.File("p.pkg");
  CMappedPackage reader_;
  authoring::PackageListing listing_;
};

// Entries whose places depend on one another, each pair a large entry and right after it a small
// one that must wait for it: a file written twice, a file where the next entry needs a folder, a
// folder where the next entry writes a file. Then a name that climbs out, and independent entries
// for the threads to race over.
std::vector<TestEntry> EntangledEntries() {
  const std::string large(4 << 20, 'L');
  std::vector<TestEntry> entries = {{"f.txt", large},
                                    {"f.txt", "second"},
                                    {"x", large},
                                    {"x\\y.txt", "below a file"},
                                    {"p\\q.txt", large},
                                    {"p", "where a folder is"},
                                    {"..\\up.txt", "outside"}};
  for (int i = 0; i < 40; ++i) {
    entries.push_back(
        {"n\\" + std::to_string(i) + ".txt", std::string(2000 + i, char('a' + i % 26))});
  }
  return entries;
}

TEST_F(ExtractTest, ThreadsLeaveWhatOneThreadLeavesAndTellItInOrder) {
  Open(EntangledEntries());
  const std::string one = dir_.File("one");
  std::vector<std::string> events;
  authoring::ExtractResult result;
  ASSERT_TRUE(Extract(one, false, 1, &events, &result).ok());
  const auto tree = ReadTree(one);
  // What one thread leaves: the second f.txt, and neither x/y.txt nor the file p.
  EXPECT_EQ(ReadFile(one + "/f.txt"), "second");
  EXPECT_FALSE(fs::exists(dir_.File("up.txt")));
  ASSERT_EQ(listing_.entries.size(), events.size());
  EXPECT_EQ(0u, events[3].rfind(
                    "failed x\\y.txt " + std::to_string(int(ExtractStep::kMakeFolder)) + " x ", 0))
      << events[3];
  EXPECT_EQ(0u, events[5].rfind("failed p " + std::to_string(int(ExtractStep::kWriteFile)), 0))
      << events[5];
  EXPECT_EQ("refused ..\\up.txt " + std::to_string(int(NameProblem::kClimbsOut)), events[6]);
  EXPECT_EQ(1u, result.refused);
  EXPECT_EQ(2u, result.failed);
  EXPECT_EQ(listing_.entries.size() - 3, result.written);

  for (unsigned threads : {2u, 4u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::string many = dir_.File("many" + std::to_string(threads));
    std::vector<std::string> manyEvents;
    authoring::ExtractResult manyResult;
    ASSERT_TRUE(Extract(many, false, threads, &manyEvents, &manyResult).ok());
    EXPECT_EQ(events, manyEvents);
    EXPECT_EQ(tree, ReadTree(many));
    EXPECT_EQ(result.written, manyResult.written);
  }
}

TEST_F(ExtractTest, KeepOldLeavesWhatIsThereAndWritesTheRest) {
  Open({{"a.txt", "new"}, {"b.txt", "B"}});
  for (bool keepOld : {false, true}) {
    SCOPED_TRACE(keepOld ? "keeping old files" : "replacing old files");
    const std::string destination = dir_.File(keepOld ? "kept" : "replaced");
    WriteFile(destination + "/a.txt", "old");
    std::vector<std::string> events;
    authoring::ExtractResult result;
    ASSERT_TRUE(Extract(destination, keepOld, 1, &events, &result).ok());
    EXPECT_EQ(keepOld ? "old" : "new", ReadFile(destination + "/a.txt"));
    EXPECT_EQ("B", ReadFile(destination + "/b.txt"));
    EXPECT_EQ((std::vector<std::string>{keepOld ? "kept a.txt a.txt" : "written a.txt a.txt",
                                        "written b.txt b.txt"}),
              events);
    EXPECT_EQ(keepOld ? 1u : 0u, result.kept);
  }
}

// A link planted where a folder goes is never entered, and one where a file goes is replaced by
// the file, never written through: nothing outside the destination changes.
TEST_F(ExtractTest, LinksInTheDestinationAreNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs privileges on Windows";
#endif
  Open({{"sub\\a.txt", "A"}, {"ok.txt", "OK"}, {"sub\\deeper\\b.txt", "B"}, {"lf.txt", "F"}});
  const std::string destination = dir_.File("out");
  WriteFile(dir_.File("outside/target.txt"), "target");
  fs::create_directories(destination);
  fs::create_directory_symlink(dir_.File("outside"), destination + "/sub");
  fs::create_symlink(dir_.File("outside/target.txt"), destination + "/lf.txt");
  for (bool keepOld : {false, true}) {
    SCOPED_TRACE(keepOld ? "keeping old files" : "replacing old files");
    std::vector<std::string> events;
    authoring::ExtractResult result;
    ASSERT_TRUE(Extract(destination, keepOld, 2, &events, &result).ok());
    EXPECT_EQ((std::vector<std::string>{"link sub\\a.txt sub", "written ok.txt ok.txt",
                                        "link sub\\deeper\\b.txt sub",
                                        keepOld ? "kept lf.txt lf.txt" : "written lf.txt lf.txt"}),
              events);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"target.txt", "target"}}),
              ReadTree(dir_.File("outside")));
    EXPECT_EQ(!keepOld, fs::is_regular_file(fs::symlink_status(destination + "/lf.txt")));
    EXPECT_EQ(2u, result.refused);
    fs::remove(destination + "/ok.txt");
    if (!keepOld) {
      EXPECT_EQ("F", ReadFile(destination + "/lf.txt"));
      fs::remove(destination + "/lf.txt");
      fs::create_symlink(dir_.File("outside/target.txt"), destination + "/lf.txt");
    }
  }
}

TEST_F(ExtractTest, AnEntryThatDoesNotReadIsToldAndNotWritten) {
  const TestEntry entries[] = {{"bad.txt", std::string(3000, 'b')}, {"good.txt", "G"}};
  std::string bytes = PackageBytes({entries[0], entries[1]});
  const size_t firstPacked = testing_support::Compress(entries[0].content).size();
  bytes[16 + firstPacked - 1] = char(~bytes[16 + firstPacked - 1]);  // its checksum
  Open(bytes);
  const std::string destination = dir_.File("out");
  std::vector<std::string> events;
  authoring::ExtractResult result;
  ASSERT_TRUE(Extract(destination, false, 1, &events, &result).ok());
  EXPECT_EQ(
      (std::vector<std::string>{"unreadable bad.txt " + std::to_string(int(StatusDetail::kBadData)),
                                "written good.txt good.txt"}),
      events);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"good.txt", "G"}}),
            ReadTree(destination));
  EXPECT_EQ(1u, result.failed);
}

TEST_F(ExtractTest, ADestinationThatCannotBeMadeExtractsNothing) {
  Open({{"a.txt", "A"}});
  WriteFile(dir_.File("file"), "a file, not a folder");
  std::vector<std::string> events;
  authoring::ExtractResult result;
  EXPECT_FALSE(Extract(dir_.File("file/out"), false, 1, &events, &result).ok());
  EXPECT_EQ(ExtractStep::kMakeDestination, result.failedStep);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(0u, result.written + result.failed);
}

}  // namespace
