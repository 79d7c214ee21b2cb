// The pieces every build shares: the plan of a walk, packing one file's bytes, appending packed
// bytes in walk order, and BuildPackage taking its packed files from a packer of the caller's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "authoring/directory_list.h"
#include "authoring/package_builder.h"
#include "authoring/package_tools.h"
#include "authoring/package_writer.h"
#include "authoring_test_support.h"

using namespace respack;

using authoring::BuildEntry;
using authoring::BuildPlan;
using authoring::BuildStep;
using authoring_test::EntriesFor;
using authoring_test::RecordingObserver;
using authoring_test::SmallTree;
using authoring_test::SourceFile;
using authoring_test::WriteTree;
using testing_support::Compress;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

std::vector<std::string> FileSteps(const BuildPlan& plan) {
  std::vector<std::string> paths;
  for (const BuildStep& step : plan.steps) {
    if (step.IsFile()) paths.push_back(step.path);
  }
  return paths;
}

// Packs every file of the plan at Begin, last file first, the way workers may finish out of order,
// and hands them over when taken. Records how the build used it.
class CReversePacker : public authoring::CEntryPacker {
 public:
  void Begin(const BuildPlan& plan) override {
    ++begun;
    for (size_t i = plan.steps.size(); i-- > 0;) {
      if (plan.steps[i].IsFile()) ready_[i] = authoring::PackBuildEntry(plan.steps[i].path);
    }
  }
  BuildEntry Take(size_t index) override {
    taken.push_back(index);
    BuildEntry entry = std::move(ready_.at(index));
    ready_.erase(index);
    return entry;
  }
  void End() override {
    ++ended;
    left = ready_.size();
  }

  int begun = 0;
  int ended = 0;
  size_t left = 0;  // packed files never taken
  std::vector<size_t> taken;

 private:
  std::map<size_t, BuildEntry> ready_;
};

TEST(BuildPlanTest, PlanListsTheFilesInWalkOrderUnderTheirEntryNames) {
  TempDir dir;
  const std::string source = dir.File("src");
  WriteTree(source, SmallTree());
  const BuildPlan plan = authoring::PlanBuild(source.c_str());
  EXPECT_TRUE(plan.started);
  std::vector<std::string> expected;
  for (const auto& entry : EntriesFor(source, SmallTree())) expected.push_back(entry.name);
  EXPECT_EQ(expected, FileSteps(plan));
  EXPECT_EQ(expected.size(), plan.steps.size()) << "nothing is left out";
}

TEST(BuildPlanTest, UnsearchableSourceFolderIsThePlansOnlyStep) {
  TempDir dir;
  const std::string source = dir.File("missing");
  const BuildPlan plan = authoring::PlanBuild(source.c_str());
  EXPECT_FALSE(plan.started);
  ASSERT_EQ(1u, plan.steps.size());
  EXPECT_EQ(source, plan.steps[0].path);
  EXPECT_EQ("folder cannot be searched", plan.steps[0].leftOutReason);
}

TEST(BuildPlanTest, OverlongPathsAreLeftOutInTheirPlaceInTheWalk) {
#ifdef _WIN32
  GTEST_SKIP() << "the fixture needs paths longer than Windows allows by default";
#else
  TempDir dir;
  const std::string source = dir.File("src");
  const size_t room = authoring_test::NameRoomBelow(source);
  if (room == 0) GTEST_SKIP() << "temporary folder path unsuited: " << source;
  const std::string tooLong = "b" + std::string(room, 'l');
  WriteTree(source, {{"a.txt", "A"}, {tooLong, "B"}, {"c.txt", "C"}});
  const BuildPlan plan = authoring::PlanBuild(source.c_str());
  ASSERT_EQ(3u, plan.steps.size());
  EXPECT_EQ(source + "\\a.txt", plan.steps[0].path);
  EXPECT_TRUE(plan.steps[0].IsFile());
  EXPECT_EQ(source + "\\" + tooLong, plan.steps[1].path);
  EXPECT_EQ("path too long", plan.steps[1].leftOutReason);
  EXPECT_EQ(source + "\\c.txt", plan.steps[2].path);
  EXPECT_TRUE(plan.steps[2].IsFile());
#endif
}

TEST(PackBuildEntryTest, PacksLikeZlibsCompressAtTheDefaultLevel) {
  TempDir dir;
  const std::string contents[] = {"", "small", std::string(300000, 'x'),
                                  testing_support::Incompressible(70000, 3)};
  for (const std::string& content : contents) {
    const std::string path = dir.File("file");
    testing_support::WriteFile(path, content);
    const BuildEntry entry = authoring::PackBuildEntry(path);
    EXPECT_EQ(nullptr, entry.leftOutReason) << content.size();
    EXPECT_EQ(path, entry.name);
    EXPECT_EQ(content.size(), entry.packed.size);
    ASSERT_NE(nullptr, entry.packed.bytes.get());
    const std::string packed(reinterpret_cast<const char*>(entry.packed.bytes.get()),
                             entry.packed.packedSize);
    EXPECT_TRUE(Compress(content) == packed) << content.size();
  }
}

TEST(PackBuildEntryTest, FilesThatCannotBePackedCarryTheirReason) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {dir.File("missing.txt"), "cannot be opened"},
      {std::string(size_t(platform::kMaxPath) + 1, 'n'), "name too long"},
  };
  for (const Case& c : cases) {
    const BuildEntry entry = authoring::PackBuildEntry(c.path);
    ASSERT_NE(nullptr, entry.leftOutReason) << c.path;
    EXPECT_STREQ(c.reason, entry.leftOutReason);
    EXPECT_EQ(c.path, entry.name);
  }
}

TEST(AppendBuildEntryTest, AppendsPackedBytesAndOnlyReportsWhatIsLeftOut) {
  TempDir dir;
  const std::string file = dir.File("one.txt");
  testing_support::WriteFile(file, "one one one");
  CPackageWriter writer;
  ASSERT_TRUE(writer.Create(dir.File("out.pkg").c_str()));
  RecordingObserver observer;

  authoring::AppendBuildEntry(authoring::PackBuildEntry(dir.File("gone.txt")), writer, &observer);
  EXPECT_TRUE(writer.Directory().empty());
  authoring::AppendBuildEntry(authoring::PackBuildEntry(file), writer, &observer);
  ASSERT_EQ(1u, writer.Directory().size());
  EXPECT_EQ(file, writer.Directory()[0].name);
  EXPECT_EQ(16u, writer.Directory()[0].offset);
  EXPECT_EQ(uint32_t(Compress("one one one").size()), writer.Directory()[0].packedSize);
  ASSERT_TRUE(writer.Finish());

  EXPECT_EQ(std::vector<std::string>{file}, observer.packed);
  ASSERT_EQ(1u, observer.skipped.size());
  EXPECT_EQ(dir.File("gone.txt"), observer.skipped[0].first);
  EXPECT_EQ("cannot be opened", observer.skipped[0].second);
}

// A file whose reading failed reaches an observer that words the system's reason itself with the
// status PackFile gave: its code, the file and the system's error.
TEST(AppendBuildEntryTest, AFailedFileReachesSkippedFileWithItsStatus) {
  class StatusObserver : public CBuildObserver {
   public:
    void SkippedFile(const char* path, const Status& why) override {
      paths.emplace_back(path);
      statuses.push_back(why);
    }
    std::vector<std::string> paths;
    std::vector<Status> statuses;
  };
  TempDir dir;
  CPackageWriter writer;
  ASSERT_TRUE(writer.Create(dir.File("out.pkg").c_str()));
  StatusObserver observer;
  const std::string gone = dir.File("gone.txt");
  authoring::AppendBuildEntry(authoring::PackBuildEntry(gone), writer, &observer);
  // A name too long fails nothing of the system: it is no failure with a status.
  authoring::AppendBuildEntry(
      authoring::PackBuildEntry(std::string(size_t(platform::kMaxPath) + 1, 'n')), writer,
      &observer);
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(std::vector<std::string>{gone}, observer.paths);
  ASSERT_EQ(1u, observer.statuses.size());
  EXPECT_EQ(Status(StatusCode::kCannotOpen, gone, ENOENT), observer.statuses[0]);
}

TEST(LeftOutReasonTest, AFailureIsWordedByTheStepThatFailed) {
  const struct {
    StatusCode code;
    const char* reason;
  } cases[] = {
      {StatusCode::kCannotOpen, "cannot be opened"},
      {StatusCode::kReadFailed, "cannot be read"},
      {StatusCode::kNoMemory, "not enough memory to pack it"},
      {StatusCode::kCompressFailed, "compression failed"},
      {StatusCode::kTooLarge, "too large for a package, which stays below 2 GiB"},
      {StatusCode::kWriteFailed, authoring::kCannotWriteReason},
      {StatusCode::kSeekFailed, authoring::kCannotWriteReason},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.reason, authoring::LeftOutReason(Status(c.code, "f.txt", EIO)))
        << DescribeStatusCode(c.code);
  }
}

// A file the package has no room for is left out with a reason that names the limit; the build
// goes on with the files after it.
TEST(AppendBuildEntryTest, AnEntryPastThe2GiBLimitIsLeftOutWithTheLimitAsReason) {
  TempDir dir;
  CPackageWriter writer;
  ASSERT_TRUE(writer.Create(dir.File("out.pkg").c_str()));
  RecordingObserver observer;
  // Claims as many packed bytes as a whole package may hold: with the header and its record the
  // package would pass the limit, so the bytes are refused before any is read.
  BuildEntry entry;
  entry.name = "huge.bin";
  entry.packed.bytes.reset(new unsigned char[16]());
  entry.packed.size = 1;
  entry.packed.packedSize = uint32_t(authoring::kLargestPackage);
  authoring::AppendBuildEntry(entry, writer, &observer);
  EXPECT_TRUE(writer.Directory().empty());
  ASSERT_EQ(1u, observer.skipped.size());
  EXPECT_EQ("huge.bin", observer.skipped[0].first);
  EXPECT_STREQ(authoring::kPackageLimitReason, observer.skipped[0].second.c_str());
  EXPECT_NE(std::string::npos, observer.skipped[0].second.find("2 GiB"));
  ASSERT_TRUE(writer.Finish());
}

// A build whose files were packed out of order, elsewhere, is the plain builder's build.
TEST(BuildPackageTest, PackedFilesFromAnotherPackerGiveTheBuildersPackageAndReports) {
  TempDir dir;
  const std::string source = dir.File("src");
  std::vector<SourceFile> files = SmallTree();
  files.push_back({"sub\\more\\big.txt", std::string(200000, 'q') + "tail"});
  WriteTree(source, files);
#ifndef _WIN32
  // A file the walk lists but that cannot be opened: left out at its place, from the packer.
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("src/sub/dangling"));
#endif

  RecordingObserver plain;
  ASSERT_TRUE(MakePkg_Tool(dir.File("plain.pkg").c_str(), source.c_str(), &plain));
  RecordingObserver other;
  CReversePacker packer;
  ASSERT_TRUE(
      authoring::BuildPackage(dir.File("other.pkg").c_str(), source.c_str(), &other, packer));

  const std::string built = ReadFile(dir.File("plain.pkg"));
  EXPECT_TRUE(built == ReadFile(dir.File("other.pkg")));
  EXPECT_EQ(files.size(), authoring_test::ReadPackage(dir.File("other.pkg")).entries.size());
  EXPECT_EQ(files.size(), plain.packed.size());
  EXPECT_EQ(plain.packed, other.packed);
  EXPECT_EQ(plain.skipped, other.skipped);

  const BuildPlan plan = authoring::PlanBuild(source.c_str());
  std::vector<size_t> fileSteps;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (plan.steps[i].IsFile()) fileSteps.push_back(i);
  }
  EXPECT_EQ(fileSteps, packer.taken) << "every file taken once, in plan order";
  EXPECT_EQ(1, packer.begun);
  EXPECT_EQ(1, packer.ended);
  EXPECT_EQ(0u, packer.left);
}

TEST(BuildPackageTest, UnsearchableSourceFolderNeverStartsThePacker) {
  TempDir dir;
  const std::string source = dir.File("missing");
  RecordingObserver observer;
  CReversePacker packer;
  EXPECT_FALSE(
      authoring::BuildPackage(dir.File("out.pkg").c_str(), source.c_str(), &observer, packer));
  EXPECT_EQ(testing_support::HeaderBytes(100, 0, 16, 0), ReadFile(dir.File("out.pkg")));
  ASSERT_EQ(1u, observer.skipped.size());
  EXPECT_EQ(source, observer.skipped[0].first);
  EXPECT_EQ(0, packer.begun);
  EXPECT_EQ(0, packer.ended);
}

}  // namespace
