// The edits as one library call each: DeleteEntries, CompactPackage and UpdatePackage decide what
// they carry, refuse damage before anything replaces the package, and say where they stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "authoring/package_add.h"
#include "authoring/package_compact.h"
#include "authoring/package_create.h"
#include "authoring/package_delete.h"
#include "authoring/package_edit_session.h"
#include "authoring/package_update.h"
#include "support/test_support.h"

using namespace respack;

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

namespace {

// Large enough that the three entries' packed bytes are several hundred bytes each, so that a byte
// flipped in the middle of one lands in its deflate data.
const std::vector<TestEntry> kEntries = {
    {"one.txt", testing_support::Incompressible(700, 1)},
    {"dir\\two.txt", testing_support::Incompressible(900, 2)},
    {"three.txt", testing_support::Incompressible(500, 3)},
};

// The bytes of kEntries with one byte of the middle entry's packed bytes flipped.
std::string DamagedMiddle() {
  // Starts from the sound bytes of kEntries, so everything but the one byte flipped below matches
  // the sound package.
  std::string bytes = testing_support::PackageBytes(kEntries);
  // The offset takes the entries' packed bytes to start 16 bytes in and follow one another in
  // order, then goes half way into the second entry's. If the first packs to 710 bytes and the
  // second to 910, the byte is at 16 + 710 + 455 = 1181.
  const size_t middle = 16 + testing_support::Compress(kEntries[0].content).size() +
                        testing_support::Compress(kEntries[1].content).size() / 2;
  // XOR with a nonzero constant always changes the byte, so the middle entry's packed bytes no
  // longer read whole while the other two entries and the directory stay as they were.
  bytes[middle] = char(bytes[middle] ^ 0x5A);
  return bytes;
}

// Lists the package's names in directory order through a session opened with default options.
// EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function returning void.
std::vector<std::string> NamesIn(const std::string& path) {
  authoring::CPackageEditSession session;
  EXPECT_TRUE(session.Open(path.c_str()).ok());
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : session.Directory()) names.push_back(entry.name);
  return names;
}

// Each test gets its own TempDir, and every package it works on lives at the same p.pkg inside it,
// so each case overwrites the previous case's package.
class PackageOperationsTest : public ::testing::Test {
 protected:
  std::string PackagePath() const { return (dir_.path() / "p.pkg").string(); }

  // Opens a session on the package with `threads` threads to judge entries.
  Status Open(authoring::CPackageEditSession& session, bool startEmpty, unsigned threads = 1) {
    authoring::EditOptions options;
    // true gives the rebuilding session that a delete or an update needs, and false gives the
    // copying one that an add or a compaction needs; a test below checks that each operation
    // refuses the other kind.
    options.startEmpty = startEmpty;
    options.threads = threads;
    return session.Open(PackagePath().c_str(), options);
  }

  TempDir dir_;
};

// Each case runs on one and on two judging threads and must reach the same verdict, step and
// package either way.
TEST_F(PackageOperationsTest, DeleteRemovesEveryRecordOfANameAndRefusesDamageItWouldCarry) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    StatusCode expected;
    authoring::DeleteStep step;     // where a failure stopped
    std::vector<std::string> left;  // the names the package holds after a delete that was done
    size_t removed = 0;             // records a delete that was done removed
  };
  // twins adds a fourth record, DIR/TWO.TXT, that a host cannot tell from dir\two.txt. Deleting
  // dir/two.txt must therefore remove both records, so removed is 2.
  std::vector<TestEntry> twins = kEntries;
  twins.push_back({"DIR/TWO.TXT", "a record a host cannot tell from dir\\two.txt"});
  // The failing cases expect the package untouched and name the step where the delete stopped:
  // kChoose when a name matches nothing, kCarry when an entry that would stay is damaged. Deleting
  // the damaged entry itself succeeds, since its bytes are never carried.
  const Case cases[] = {
      {"a plain name",
       testing_support::PackageBytes(kEntries),
       {"one.txt"},
       StatusCode::kOk,
       authoring::DeleteStep::kCommit,
       {"dir\\two.txt", "three.txt"},
       1},
      {"both records of a name a host cannot tell apart",
       testing_support::PackageBytes(twins),
       {"dir/two.txt"},
       StatusCode::kOk,
       authoring::DeleteStep::kCommit,
       {"one.txt", "three.txt"},
       2},
      {"a name that designates nothing",
       testing_support::PackageBytes(kEntries),
       {"one.txt", "nothing.txt"},
       StatusCode::kNotFound,
       authoring::DeleteStep::kChoose,
       {}},
      {"a damaged entry that stays",
       DamagedMiddle(),
       {"three.txt"},
       StatusCode::kDamaged,
       authoring::DeleteStep::kCarry,
       {}},
      {"the damaged entry itself",
       DamagedMiddle(),
       {"dir\\two.txt"},
       StatusCode::kOk,
       authoring::DeleteStep::kCommit,
       {"one.txt", "three.txt"},
       1},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(threads) + " threads");
      // Every case and thread count starts from its own bytes, since a successful delete has just
      // rewritten the file.
      WriteFile(PackagePath(), c.bytes);
      // Declared outside the session's block so its step and removed records can be checked after
      // the session is gone.
      authoring::DeleteResult result;
      {
        // The session lives in an inner block so it is destroyed before the package file is read
        // back below.
        authoring::CPackageEditSession session;
        ASSERT_TRUE(Open(session, true, threads).ok());
        const Status status = authoring::DeleteEntries(session, c.names, &result);
        EXPECT_EQ(c.expected, status.code()) << status.Reason();
        if (c.expected == StatusCode::kDamaged) {
          // The subject is the damaged middle entry even though the delete named three.txt: the
          // damage is found while carrying the entries that stay.
          EXPECT_EQ("dir\\two.txt", status.subject());
        }
      }
      // On any failure the file must be byte for byte the one written before the call, and
      // result.step must say where the delete stopped.
      if (c.expected != StatusCode::kOk) {
        EXPECT_EQ(c.step, result.step);
        EXPECT_TRUE(c.bytes == ReadFile(PackagePath()));
        continue;
      }
      // A delete that was done keeps the remaining names in their old order.
      EXPECT_EQ(c.left, NamesIn(PackagePath()));
      EXPECT_EQ(c.removed, result.removed.size());
    }
  }
  // The name that designated nothing is named, and nothing was chosen.
  WriteFile(PackagePath(), testing_support::PackageBytes(kEntries));
  authoring::CPackageEditSession session;
  ASSERT_TRUE(Open(session, true).ok());
  authoring::DeleteResult result;
  EXPECT_EQ(
      StatusCode::kNotFound,
      authoring::DeleteEntries(session, {"one.txt", "nothing.txt", "*.none"}, &result).code());
  // unmatched keeps the names that matched nothing in the order given, the pattern *.none
  // included; one.txt matched, so it is absent.
  EXPECT_EQ((std::vector<std::string>{"nothing.txt", "*.none"}), result.unmatched);
}

// A compaction reads every entry, so damage is refused even when no bytes would move. Only a sound
// package loses the bytes after its directory.
TEST_F(PackageOperationsTest, CompactJudgesEveryEntryWhetherOrNotBytesMove) {
  // 25 bytes after the directory; in the sound case the file must shrink by exactly this many.
  const std::string junk = "bytes after the directory";
  const std::string sound = testing_support::PackageBytes(kEntries);
  struct Case {
    const char* what;
    std::string bytes;
    StatusCode expected;
    uint64_t reclaimed;
  };
  const Case cases[] = {
      {"sound, nothing to take out", sound, StatusCode::kOk, 0},
      {"sound, bytes after the directory", sound + junk, StatusCode::kOk, junk.size()},
      {"damaged, nothing to take out", DamagedMiddle(), StatusCode::kDamaged, 0},
      {"damaged, bytes after the directory", DamagedMiddle() + junk, StatusCode::kDamaged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(PackagePath(), c.bytes);
    authoring::CompactResult result;
    {
      authoring::CPackageEditSession session;
      // A compaction needs a copying session, so startEmpty is false; two threads judge the
      // entries.
      ASSERT_TRUE(Open(session, false, 2).ok());
      const Status status = authoring::CompactPackage(session, &result);
      EXPECT_EQ(c.expected, status.code()) << status.Reason();
    }
    // entries is 3 in every case, damaged ones included, because each entry is judged before the
    // verdict.
    EXPECT_EQ(3u, result.entries);
    EXPECT_EQ(c.reclaimed, result.reclaimed);
    EXPECT_EQ(c.bytes.size(), result.sizeBefore);
    // For damaged packages reclaimed is 0, so the size must not change; for the sound package plus
    // junk it drops by 25 to the sound size.
    EXPECT_EQ(c.bytes.size() - c.reclaimed, fs::file_size(PackagePath()));
    // A refused or needless compaction leaves the original bytes. A compaction that was done
    // leaves exactly the bytes of the sound package, so only the trailing junk went.
    if (c.expected != StatusCode::kOk || c.reclaimed == 0) {
      EXPECT_TRUE(c.bytes == ReadFile(PackagePath()));
    } else {
      EXPECT_TRUE(sound == ReadFile(PackagePath()));
    }
  }
}

// Records what an update tells, and nothing more.
class CRecordingObserver : public authoring::CFolderObserver, public authoring::CUpdateObserver {
 public:
  // The bool argument is ignored; steps keeps every step's path in the order told.
  void Step(const authoring::BuildStep& step, bool) override { steps.push_back(step.path); }
  void File(const std::string& path, const authoring::BuildEntry&) override {
    files.push_back(path);
  }
  void UnusedPattern(const std::string&) override {}
  // Only entries the update writes anew are kept. kUnchanged ones are dropped, so an empty written
  // list means every entry held its old bytes.
  void Entry(authoring::UpdateChange change, const std::string& name, uint32_t, uint32_t) override {
    if (change != authoring::UpdateChange::kUnchanged) written.push_back(name);
  }
  std::vector<std::string> steps;
  std::vector<std::string> files;
  std::vector<std::string> written;
};

TEST_F(PackageOperationsTest, UpdateSaysWhereItStoppedAndLeavesThePackageWhenItStops) {
  // The folder "src" holds the files of kEntries' last two names, "dir\two.txt" as src/dir/two.txt;
  // the package names them as a create of "src" would.
  const fs::path src = dir_.path() / "src";
  // The folder holds files for only two of the three entries in made. src\gone.txt has no file,
  // and keepMissing decides what happens to its entry.
  fs::create_directories(src / "dir");
  WriteFile((src / "dir" / "two.txt").string(), kEntries[1].content);
  WriteFile((src / "three.txt").string(), kEntries[2].content);
  const std::vector<TestEntry> made = {
      {"src\\dir\\two.txt", kEntries[1].content},
      {"src\\gone.txt", "an entry whose file is gone"},
      {"src\\three.txt", kEntries[2].content},
  };
  std::string damagedGone = testing_support::PackageBytes(made);
  // The flip lands 3 bytes into the packed bytes of src\gone.txt, the second entry, counting the
  // same way as DamagedMiddle.
  damagedGone[16 + testing_support::Compress(made[0].content).size() + 3] ^= 0x5A;

  struct Case {
    const char* what;
    std::string bytes;
    std::string folder;
    bool keepMissing;
    StatusCode expected;
    authoring::UpdateStage stage;
    bool rewritten;
  };
  // A missing folder stops at kReadFolder. Keeping the damaged entry whose file is gone means
  // carrying it, so that case stops at kCarry. Letting it go succeeds and rewrites the package
  // with the two files' entries.
  const Case cases[] = {
      {"a folder that cannot be searched", testing_support::PackageBytes(made), "missing", false,
       StatusCode::kFolderUnreadable, authoring::UpdateStage::kReadFolder, false},
      {"a damaged entry kept without its file", damagedGone, "src", true, StatusCode::kDamaged,
       authoring::UpdateStage::kCarry, false},
      {"a damaged entry whose file is gone goes", damagedGone, "src", false, StatusCode::kOk,
       authoring::UpdateStage::kCommit, true},
  };
  const fs::path before = fs::current_path();
  // The relative folder names "src" and "missing" resolve against the temporary folder; the
  // earlier current path is restored at the end.
  fs::current_path(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(PackagePath(), c.bytes);
    CRecordingObserver observer;
    authoring::UpdateResult result;
    {
      authoring::CPackageEditSession session;
      // An update needs a rebuilding session; two threads judge the entries.
      ASSERT_TRUE(Open(session, true, 2).ok());
      authoring::UpdateOptions options;
      options.keepMissing = c.keepMissing;
      // The one recorder serves as both the folder observer and the update observer.
      const Status status = authoring::UpdatePackage(
          session, c.folder, options, platform::DefaultFileSystem(), observer, observer, &result);
      EXPECT_EQ(c.expected, status.code()) << status.Reason();
    }
    // stage and rewritten are checked after the session is gone, whichever way the call ended.
    EXPECT_EQ(c.stage, result.stage);
    EXPECT_EQ(c.rewritten, result.rewritten);
    // Whenever nothing was rewritten, the package must be byte for byte the one written before the
    // call.
    if (!c.rewritten) {
      EXPECT_TRUE(c.bytes == ReadFile(PackagePath()));
    } else {
      EXPECT_EQ((std::vector<std::string>{"src\\dir\\two.txt", "src\\three.txt"}),
                NamesIn(PackagePath()));
      EXPECT_TRUE(observer.written.empty());  // both files' entries held their bytes
    }
  }
  // Up to date: success, and the package is left alone.
  const std::string updated = ReadFile(PackagePath());
  authoring::UpdateResult result;
  {
    authoring::CPackageEditSession session;
    ASSERT_TRUE(Open(session, true).ok());
    CRecordingObserver observer;
    // Default options do not keep missing entries, and every file matches its entry, so the plan
    // is unchanged and no rewrite happens.
    EXPECT_TRUE(authoring::UpdatePackage(session, "src", authoring::UpdateOptions(),
                                         platform::DefaultFileSystem(), observer, observer, &result)
                    .ok());
  }
  EXPECT_FALSE(result.rewritten);
  EXPECT_TRUE(result.plan.unchanged);
  // Both folder files are still reported in result.files even though nothing is written.
  EXPECT_EQ(2u, result.files.size());
  EXPECT_TRUE(updated == ReadFile(PackagePath()));
  fs::current_path(before);
}

}  // namespace

namespace {

// Records nothing: the calls below must not get as far as telling anything.
class CSilentObserver : public authoring::CAddObserver, public authoring::CUpdateObserver {
 public:
  void Step(const authoring::BuildStep&, bool) override {}
  void File(const std::string&, const authoring::BuildEntry&) override {}
  void UnusedPattern(const std::string&) override {}
  void Unusable(const std::string&, const std::string&, const NameVerdict&) override {}
  void Entry(authoring::UpdateChange, const std::string&, uint32_t, uint32_t) override {}
};

// Each operation given the wrong kind of session must return kInvalidArgument and leave the
// package bytes as they were written.
TEST_F(PackageOperationsTest, EachOperationRefusesASessionOfTheOtherKind) {
  // An add or a compaction works on a copy of the package; a delete or an update rebuilds it from
  // empty. The other kind of session would commit a package without the entries it never carried.
  const std::string bytes = testing_support::PackageBytes(kEntries);
  // A real file, so that the add's planning has something to find.
  WriteFile((dir_.path() / "new.txt").string(), "a file to add");
  // Shared by reference with the lambdas below, which all run inside this test's scope.
  CSilentObserver observer;
  struct Case {
    const char* what;
    bool startEmpty;  // the kind of session the operation is wrongly given
    std::function<Status(authoring::CPackageEditSession&)> run;
  };
  const Case cases[] = {
      {"add on a rebuild", true,
       [&](authoring::CPackageEditSession& session) {
         authoring::AddResult result;
         return authoring::AddFiles(session,
                                    authoring::PlanSources({(dir_.path() / "new.txt").string()},
                                                           nullptr, platform::DefaultFileSystem()),
                                    authoring::AddReading(), platform::DefaultFileSystem(),
                                    observer, &result);
       }},
      {"compact on a rebuild", true,
       [](authoring::CPackageEditSession& session) {
         // No result is asked for; only the status is checked.
         return authoring::CompactPackage(session, nullptr);
       }},
      {"delete on a copy", false,
       [](authoring::CPackageEditSession& session) {
         authoring::DeleteResult result;
         const Status status = authoring::DeleteEntries(session, {"one.txt"}, &result);
         // A refused delete records no removals.
         EXPECT_TRUE(result.removed.empty());
         return status;
       }},
      {"update on a copy", false,
       [&](authoring::CPackageEditSession& session) {
         return authoring::UpdatePackage(session, dir_.path().string(), authoring::UpdateOptions(),
                                         platform::DefaultFileSystem(), observer, observer,
                                         nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(PackagePath(), bytes);
    {
      authoring::CPackageEditSession session;
      // c.startEmpty is the wrong kind of session for the operation the case runs.
      ASSERT_TRUE(Open(session, c.startEmpty).ok());
      const Status status = c.run(session);
      EXPECT_EQ(StatusCode::kInvalidArgument, status.code()) << status.Reason();
    }
    // Checked after the session's block has closed.
    EXPECT_TRUE(bytes == ReadFile(PackagePath()));
  }
}

}  // namespace

namespace {

// Counts the opens of files whose paths end in a given name; lets every operation go ahead.
class COpenCounter : public platform::FileSystem {
 public:
  explicit COpenCounter(std::string ending) : ending_(std::move(ending)) {}
  // Only opens of paths ending in ending_ are counted, and a null path counts as empty. The length
  // check must come first: otherwise text.size() - ending_.size() wraps around and compare throws
  // std::out_of_range.
  Status Fault(platform::FileOperation operation, const char* path) override {
    const std::string text = path != nullptr ? path : "";
    if (operation == platform::FileOperation::kOpen && text.size() >= ending_.size() &&
        text.compare(text.size() - ending_.size(), ending_.size(), ending_) == 0) {
      // An update reading on two threads can call Fault concurrently, so the count is changed and
      // read under the mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      ++opens_;
    }
    return Status();
  }
  int opens() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
  }

 private:
  std::string ending_;
  std::mutex mutex_;
  int opens_ = 0;
};

// Tells nothing of a create.
class CQuietCreate : public authoring::CCreateObserver {
 public:
  void Packed(const std::string&, uint32_t, uint32_t) override {}
  void LeftOut(const std::string&, authoring::LeftOutKind, const char*, const Status&) override {}
  void PassedOver(const std::string&, authoring::LeftOutKind, const char*) override {}
};

// budget is packAheadBytes. While the changed file's packed bytes fit it, one open of the file is
// enough; a budget of 0 forces a second open so the file can be packed. Either way the package
// must equal a fresh create.
TEST_F(PackageOperationsTest, AnUpdateReadsAChangedFileOnceWhileItsPackedBytesFitTheBudget) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  fs::create_directories("src");
  // Six unchanged files of 5000 incompressible bytes each, on seeds 0 to 5, give the update other
  // work alongside the changed file.
  for (int i = 0; i < 6; ++i) {
    WriteFile("src/same" + std::to_string(i) + ".txt", testing_support::Incompressible(5000, i));
  }
  WriteFile("src/changed.txt", "before");
  struct Case {
    const char* what;
    uint64_t budget;
    unsigned threads;
    int opens;  // of the changed file by the update
  };
  // 64u << 20 is 64 MiB, far more than the changed file needs; a budget of 0 leaves no room at
  // all.
  const Case cases[] = {
      {"within the budget, one thread", 64u << 20, 1, 1},
      {"within the budget, two threads", 64u << 20, 2, 1},
      {"past the budget: read again to be packed", 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh empty package and the short text, so the first update below
    // has to add every file.
    fs::remove(PackagePath());
    WriteFile("src/changed.txt", "before");
    // An empty package brought in step with the folder, then one file changes.
    WriteFile(PackagePath(), testing_support::PackageBytes({}));
    {
      // This first update uses the default file system, so counter sees only the second update's
      // opens.
      authoring::CPackageEditSession session;
      ASSERT_TRUE(Open(session, true).ok());
      CSilentObserver observer;
      authoring::UpdateResult result;
      ASSERT_TRUE(authoring::UpdatePackage(session, "src", authoring::UpdateOptions(),
                                           platform::DefaultFileSystem(), observer, observer,
                                           &result)
                      .ok());
    }
    // Only changed.txt now differs, and it is longer, so its entry must be rewritten.
    WriteFile("src/changed.txt", "after, and longer");
    // Matches paths ending in changed.txt; the six same*.txt files never match.
    COpenCounter counter("changed.txt");
    authoring::UpdateOptions options;
    options.reading.threads = c.threads;
    options.reading.packAheadBytes = c.budget;
    {
      authoring::CPackageEditSession session;
      ASSERT_TRUE(Open(session, true).ok());
      CSilentObserver observer;
      authoring::UpdateResult result;
      const Status status =
          authoring::UpdatePackage(session, "src", options, counter, observer, observer, &result);
      ASSERT_TRUE(status.ok()) << status.Reason();
      EXPECT_TRUE(result.rewritten);
    }
    // One open when the packed bytes fit the budget, two when the file had to be read again.
    EXPECT_EQ(c.opens, counter.opens());
    // Either way the package is the one a create of the folder makes.
    CQuietCreate quiet;
    authoring::CreateResult created;
    // A create of the same folder with default options must give identical bytes, so the update
    // must lay out its entries as create does.
    ASSERT_TRUE(authoring::CreatePackage("fresh.pkg", {"src"}, authoring::CreateOptions(),
                                         platform::DefaultFileSystem(), quiet, &created)
                    .ok());
    EXPECT_TRUE(ReadFile("fresh.pkg") == ReadFile(PackagePath()));
    fs::remove("fresh.pkg");
  }
  // Restores the current path changed at the start of the test.
  fs::current_path(before);
}

}  // namespace
