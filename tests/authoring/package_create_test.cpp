// Creating a package from a list of files and folders in one operation (CreatePackage): the
// entries several sources give, the same bytes as a build of one folder, names a host could not
// tell apart across sources, the package among its own sources, a writer lock held by another
// edit, and every failed step leaving an existing package byte for byte as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "authoring/package_builder.h"
#include "authoring/package_create.h"
#include "authoring/package_tools.h"
#include "authoring_test_support.h"
#include "platform/file_replacement.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

using authoring::CreateOptions;
using authoring::CreatePackage;
using authoring::CreateResult;
using authoring::CreateStep;
using authoring::LeftOutKind;
using authoring_test::ReadPackage;
using platform::FileOperation;
using testing_support::FailEachStep;
using testing_support::FaultFileSystem;
using testing_support::FolderNames;
using testing_support::ReadFile;
using testing_support::ScopedCurrentDirectory;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Records what a create tells.
class RecordingCreateObserver : public authoring::CCreateObserver {
 public:
  // One item the create left out: its path, the kind of leaving out, and the status that caused
  // it.
  struct LeftOutItem {
    std::string path;
    LeftOutKind kind;
    Status why;
  };

  // Called when the create waits on another edit's lock. The hook lets a test act at that moment,
  // from the create's own thread.
  void Waiting(const std::string&) override {
    ++waited;
    if (onWaiting) onWaiting();
  }
  // Records the totals of the latest call. Tests read started to tell whether packing was reached.
  void Started(size_t files, uint64_t bytes) override {
    ++started;
    plannedFiles = files;
    plannedBytes = bytes;
  }
  void Packed(const std::string& name, uint32_t, uint32_t) override { packed.push_back(name); }
  // Keeps every left-out item in the order told, so that tests can check which source was refused
  // and why.
  void LeftOut(const std::string& path, LeftOutKind kind, const char*, const Status& why) override {
    leftOut.push_back(LeftOutItem{path, kind, why});
  }
  void PassedOver(const std::string& path, LeftOutKind, const char*) override {
    passedOver.push_back(path);
  }

  int waited = 0;
  int started = 0;
  size_t plannedFiles = 0;
  uint64_t plannedBytes = 0;
  std::vector<std::string> packed;
  std::vector<LeftOutItem> leftOut;
  std::vector<std::string> passedOver;
  std::function<void()> onWaiting;
};

// A scratch folder made the current one, so that sources are named relative to it as a host
// would look them up. Each folder holds one file per level, so that the walk's order is known.
class CreatePackageTest : public ::testing::Test {
 protected:
  CreatePackageTest() {
    WriteFile(dir_.File("sets/sub/b.img"), "bbbb bbbb bbbb");
    WriteFile(dir_.File("other/c.txt"), std::string(3000, 'c'));
    WriteFile(dir_.File("readme.txt"), "read me");
    WriteFile(dir_.File("a.txt"), "aaaa");
  }

  // The names of the package's entries, in directory order.
  static std::vector<std::string> Names(const std::string& package) {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : ReadPackage(package).directory) names.push_back(entry.name);
    return names;
  }

  // True when a temporary file of a replacement is left in the scratch folder.
  bool TemporaryLeft() const {
    // Any name that the platform's replacement would use for a temporary file counts as left over.
    for (const std::string& name : FolderNames(dir_.path())) {
      if (platform::IsTemporaryFileName(name.c_str())) return true;
    }
    return false;
  }

  TempDir dir_;
  // here_ is declared after dir_, so it is built after the folder exists and restores the old
  // current folder before dir_ is removed.
  ScopedCurrentDirectory here_{dir_.path()};
};

TEST_F(CreatePackageTest, SourcesGiveTheirEntriesInTheOrderGiven) {
  const struct {
    const char* what;
    std::vector<std::string> sources;
    std::vector<std::string> names;
  } cases[] = {
      {"one folder", {"sets"}, {"sets\\sub\\b.img"}},
      {"one file", {"readme.txt"}, {"readme.txt"}},
      {"a file below a folder, named as given", {"other/c.txt"}, {"other/c.txt"}},
      {"files and folders mixed",
       {"readme.txt", "sets", "other/c.txt", "a.txt"},
       {"readme.txt", "sets\\sub\\b.img", "other/c.txt", "a.txt"}},
      {"folders in the order given", {"other", "sets"}, {"other\\c.txt", "sets\\sub\\b.img"}},
  };
  // Every case writes over the same out.pkg, and the names and contents are checked against that
  // case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingCreateObserver observer;
    CreateResult result;
    const Status status = CreatePackage("out.pkg", c.sources, CreateOptions(),
                                        platform::DefaultFileSystem(), observer, &result);
    ASSERT_TRUE(status.ok()) << status.Message();
    EXPECT_EQ(CreateStep::kDone, result.step);
    EXPECT_TRUE(result.committed);
    EXPECT_EQ(c.names, Names("out.pkg"));
    EXPECT_EQ(c.names, observer.packed);
    EXPECT_EQ(c.names.size(), result.packed);
    // Each entry holds the bytes of the file its name leads to.
    for (const testing_support::TestEntry& entry : ReadPackage("out.pkg").entries) {
      std::string path = entry.name;
      // Entry names use backslashes for folders walked, so they are turned back to '/' to find the
      // file under dir_.
      for (char& ch : path) ch = ch == '\\' ? '/' : ch;
      EXPECT_EQ(ReadFile(dir_.File(path)), entry.content) << path;
    }
  }
}

TEST_F(CreatePackageTest, OneFolderGivesTheBuildersBytesWhateverTheThreads) {
  WriteFile(dir_.File("tree/x/one.txt"), std::string(5000, 'x'));
  WriteFile(dir_.File("tree/y.txt"), testing_support::Incompressible(4000, 7));
  WriteFile(dir_.File("tree/z/w/two.txt"), "two");
  ASSERT_TRUE(MakePkg_Tool("expected.pkg", "tree").ok());
  const std::string expected = ReadFile(dir_.File("expected.pkg"));
  // The output must be the same bytes whether one thread or more threads than there are files pack
  // it.
  for (unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    CreateOptions options;
    options.threads = threads;
    RecordingCreateObserver observer;
    CreateResult result;
    ASSERT_TRUE(CreatePackage("out.pkg", {"tree"}, options, platform::DefaultFileSystem(), observer,
                              &result)
                    .ok());
    EXPECT_EQ(expected, ReadFile(dir_.File("out.pkg")));
    EXPECT_EQ(3u, result.packed);
  }
}

TEST_F(CreatePackageTest, MeasuringTellsTheFilesAndBytesBeforePacking) {
  CreateOptions options;
  options.measure = true;
  RecordingCreateObserver observer;
  CreateResult result;
  ASSERT_TRUE(CreatePackage("out.pkg", {"sets", "a.txt"}, options, platform::DefaultFileSystem(),
                            observer, &result)
                  .ok());
  EXPECT_EQ(1, observer.started);
  EXPECT_EQ(2u, observer.plannedFiles);
  // Two files: sets/sub/b.img with 14 bytes and a.txt with 4, 18 bytes in all.
  EXPECT_EQ(uint64_t(14 + 4), observer.plannedBytes);
  EXPECT_EQ(uint64_t(14 + 4), result.totalSize);
}

// What is left out on purpose fails nothing; a file source that cannot be read fails the create,
// told with the failure's status.
TEST_F(CreatePackageTest, LeftOutSourcesAreToldWithTheirKind) {
  const struct {
    const char* what;
    std::vector<std::string> sources;
    std::vector<std::string> excludes;
    LeftOutKind kind;
    StatusCode why;
    bool created;
  } cases[] = {
      {"an excluded file source",
       {"a.txt", "sets"},
       {"a.*"},
       LeftOutKind::kExcluded,
       StatusCode::kOk,
       true},
      {"an excluded file below a folder",
       {"a.txt", "sets"},
       {"sets\\*"},
       LeftOutKind::kExcluded,
       StatusCode::kOk,
       true},
      {"a missing file source",
       {"sets", "missing.txt"},
       {},
       LeftOutKind::kFailure,
       StatusCode::kCannotOpen,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The old package is removed so that the existence check below reflects this case alone.
    std::filesystem::remove(dir_.File("out.pkg"));
    CreateOptions options;
    // "a.*" matches the file source a.txt, and "sets\\*" matches b.img found below the sets
    // folder.
    options.excludes = c.excludes;
    RecordingCreateObserver observer;
    CreateResult result;
    const Status status = CreatePackage("out.pkg", c.sources, options,
                                        platform::DefaultFileSystem(), observer, &result);
    EXPECT_EQ(c.created, status.ok()) << status.Message();
    // A create that fails over a left-out source stops at the kLeftOut step.
    EXPECT_EQ(c.created ? CreateStep::kDone : CreateStep::kLeftOut, result.step);
    ASSERT_EQ(1u, observer.leftOut.size());
    EXPECT_EQ(c.kind, observer.leftOut[0].kind);
    EXPECT_EQ(c.why, observer.leftOut[0].why.code());
    EXPECT_EQ(c.created, std::filesystem::exists(dir_.File("out.pkg")));
    // When created, b.img is the one file packed, since the excluded file counts neither way. In
    // the missing case, b.img is packed and missing.txt is 1 failure, making 2.
    EXPECT_EQ(c.created ? 1u : 2u, result.packed + result.failures);
  }
}

// A package never holds two entries a host cannot tell apart: the later source's file is refused,
// the create fails, and a package already there stays as it was.
TEST_F(CreatePackageTest, NamesAHostCannotTellApartAcrossSourcesFailTheCreate) {
  // A second file whose name differs from a.txt only in letter case.
  WriteFile(dir_.File("A.TXT"), "other bytes");
  const struct {
    const char* what;
    std::vector<std::string> sources;
    std::string refused;
  } cases[] = {
      {"the same file twice", {"a.txt", "a.txt"}, "a.txt"},
      {"a file and the folder that holds it", {"other/c.txt", "other"}, "other\\c.txt"},
      {"a folder and a file in it", {"other", "other/c.txt"}, "other/c.txt"},
      {"names differing in letter case", {"a.txt", "A.TXT"}, "A.TXT"},
  };
  // In each case the later source's name is refused, spelled the way that source gives it:
  // "other\\c.txt" when found by walking the folder, "other/c.txt" when given as a file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The old package is rewritten before each case, so each case checks that its own failure left
    // it intact.
    WriteFile(dir_.File("out.pkg"), "the old package");
    RecordingCreateObserver observer;
    CreateResult result;
    const Status status = CreatePackage("out.pkg", c.sources, CreateOptions(),
                                        platform::DefaultFileSystem(), observer, &result);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(CreateStep::kLeftOut, result.step);
    EXPECT_EQ(1u, result.failures);
    EXPECT_FALSE(result.committed);
    ASSERT_EQ(1u, observer.leftOut.size());
    EXPECT_EQ(c.refused, observer.leftOut[0].path);
    EXPECT_EQ(LeftOutKind::kFailure, observer.leftOut[0].kind);
    EXPECT_EQ("the old package", ReadFile(dir_.File("out.pkg")));
    // A refused create also leaves no temporary file behind.
    EXPECT_FALSE(TemporaryLeft());
  }
}

TEST_F(CreatePackageTest, ThePackageAmongItsSourcesIsRefusedBeforeAnythingIsWritten) {
  WriteFile(dir_.File("packages/old.pkg"), "the old package");
  const struct {
    const char* what;
    std::string package;
    std::vector<std::string> sources;
    std::string refused;
  } cases[] = {
      {"the package as a file source",
       "packages/old.pkg",
       {"a.txt", "packages/old.pkg"},
       "packages/old.pkg"},
      {"the folder that holds it", "packages/old.pkg", {"sets", "packages"}, "packages"},
      {"a folder further up", "packages/new.pkg", {"."}, "."},
      {"a new package in a source folder", "sets/sub/new.pkg", {"a.txt", "sets"}, "sets"},
  };
  // In every case the refusal comes at the kSources step, before measuring or packing, and the
  // refused source is named in result.source.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingCreateObserver observer;
    CreateResult result;
    const Status status = CreatePackage(c.package, c.sources, CreateOptions(),
                                        platform::DefaultFileSystem(), observer, &result);
    EXPECT_EQ(StatusCode::kInvalidArgument, status.code());
    EXPECT_EQ(CreateStep::kSources, result.step);
    EXPECT_EQ(c.refused, result.source);
    EXPECT_EQ(0, observer.started);
    EXPECT_TRUE(observer.packed.empty());
    EXPECT_EQ("the old package", ReadFile(dir_.File("packages/old.pkg")));
    // No case creates a new package, whether in the package's own folder or inside a source
    // folder.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("packages/new.pkg")));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("sets/sub/new.pkg")));
  }
  CreateResult result;
  RecordingCreateObserver observer;
  // An empty source list is refused the same way, and no file is created.
  EXPECT_EQ(StatusCode::kInvalidArgument,
            CreatePackage("out.pkg", {}, CreateOptions(), platform::DefaultFileSystem(), observer,
                          &result)
                .code());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.pkg")));
}

TEST_F(CreatePackageTest, AnotherEditsLockIsWaitedForOrRefusedAsAsked) {
  WriteFile(dir_.File("out.pkg"), "the old package");
  auto other = std::make_unique<platform::FileReplacement>();
  // The replacement begun here holds out.pkg as another edit would, until other is reset.
  ASSERT_TRUE(other->Begin(dir_.File("out.pkg").c_str()).ok());

  CreateOptions refusing;
  refusing.waitForOtherEdits = false;
  RecordingCreateObserver refused;
  CreateResult result;
  EXPECT_EQ(StatusCode::kBusy, CreatePackage("out.pkg", {"a.txt"}, refusing,
                                             platform::DefaultFileSystem(), refused, &result)
                                   .code());
  // Without waiting, the create fails with kBusy at the kPrepare step and never reports waiting.
  EXPECT_EQ(CreateStep::kPrepare, result.step);
  EXPECT_EQ(0, refused.waited);
  EXPECT_EQ("the old package", ReadFile(dir_.File("out.pkg")));

  // Waiting: the other edit is abandoned once the create says it waits, and the create goes on.
  RecordingCreateObserver waiting;
  std::promise<void> told;
  waiting.onWaiting = [&told] { told.set_value(); };
  // The create runs on its own thread, because it blocks until the lock is released. The onWaiting
  // hook fulfils told once it begins to wait.
  std::future<Status> created = std::async(std::launch::async, [&] {
    return CreatePackage("out.pkg", {"a.txt"}, CreateOptions(), platform::DefaultFileSystem(),
                         waiting, &result);
  });
  ASSERT_EQ(std::future_status::ready, told.get_future().wait_for(std::chrono::seconds(20)));
  // Abandoning the other edit releases its hold, so the waiting create can go on.
  other.reset();
  // Each wait is bounded at 20 seconds, so a create that never sees the lock released fails the
  // test instead of hanging it.
  ASSERT_EQ(std::future_status::ready, created.wait_for(std::chrono::seconds(20)));
  EXPECT_TRUE(created.get().ok());
  EXPECT_EQ(1, waiting.waited);
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, Names("out.pkg"));
}

class CreateFaultTest : public CreatePackageTest,
                        public ::testing::WithParamInterface<FileOperation> {};

// Every step of the create failed in turn: the old package stays byte for byte until the new one
// has moved into its place, no temporary file is left, and a run the fault never reached makes
// the package a fault-free run makes.
TEST_P(CreateFaultTest, AFailedStepLeavesTheOldPackageAsItWas) {
  const FileOperation operation = GetParam();
  // These sources mix a file and two folders, so faults are met both in single files and in walks.
  const std::vector<std::string> sources = {"readme.txt", "sets", "other"};
  RecordingCreateObserver clean;
  CreateResult result;
  // A fault-free run gives the reference bytes for any try that the fault never reached.
  ASSERT_TRUE(CreatePackage("expected.pkg", sources, CreateOptions(), platform::DefaultFileSystem(),
                            clean, &result)
                  .ok());
  const std::string expected = ReadFile(dir_.File("expected.pkg"));
  const std::string old = "the old package";

  // FailEachStep runs this body repeatedly, failing the n-th operation of the chosen kind on each
  // try, for up to 1000 tries.
  FailEachStep(operation, 1000, [&](FaultFileSystem& system) {
    // The old package is rewritten before each try, so every try starts from the same file.
    WriteFile(dir_.File("out.pkg"), old);
    CreateOptions options;
    // With two threads, faults are also met while packing runs in parallel.
    options.threads = 2;
    RecordingCreateObserver observer;
    const Status status = CreatePackage("out.pkg", sources, options, system, observer, &result);
    const std::string now = ReadFile(dir_.File("out.pkg"));
    // A create can report failure after the move has committed, for example if flushing the folder
    // fails. In that case the new package is already in place.
    if (status.ok() || result.committed) {
      // A fault the create could do without, or one after the move (flushing the folder).
      EXPECT_EQ(expected, now);
      // The step reads kDone exactly when the status is ok.
      EXPECT_EQ(status.ok(), result.step == CreateStep::kDone);
    } else {
      EXPECT_EQ(old, now) << "failed at step " << int(result.step) << ": " << status.Message();
    }
    // A try whose fault fired may still succeed, but never with an item left out.
    EXPECT_FALSE(system.Fired() && status.ok() && !observer.leftOut.empty());
    EXPECT_FALSE(TemporaryLeft());
  });
}

// This covers more kinds of operation than a plain build meets: resize, flush, sync, rename and
// attributes as well.
INSTANTIATE_TEST_SUITE_P(EveryStep, CreateFaultTest,
                         ::testing::Values(FileOperation::kOpen, FileOperation::kRead,
                                           FileOperation::kWrite, FileOperation::kSeek,
                                           FileOperation::kResize, FileOperation::kFlush,
                                           FileOperation::kSync, FileOperation::kClose,
                                           FileOperation::kRename, FileOperation::kAttributes,
                                           FileOperation::kList),
                         [](const ::testing::TestParamInfo<FileOperation>& param) {
                           // Each instance is named after its operation, so a failing instance
                           // shows which kind of step was failed.
                           return std::string(testing_support::OperationName(param.param));
                         });

}  // namespace
