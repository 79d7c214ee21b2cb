// Building packages from folder trees: MakePkg_Tool, the walk and what it reports.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/package_builder.h"
#include "authoring/package_tools.h"
#include "authoring/package_writer.h"
#include "authoring_test_support.h"
#include "manager/package_manager.h"
#include "support/testing_support.h"

using namespace respack;

using authoring_test::EntriesFor;
using authoring_test::ExpectManagerServes;
using authoring_test::NameRoomBelow;
using authoring_test::ReadPackage;
using authoring_test::RecordingObserver;
using authoring_test::SmallTree;
using authoring_test::WriteTree;
using testing_support::HeaderBytes;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Names in the order given, to compare with the order in which the observer was told of packing.
std::vector<std::string> NamesOf(const std::vector<testing_support::TestEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(MakePkgToolTest, SmallTreeReadsBackEntryForEntryAndMatchesTheFormatByteForByte) {
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, SmallTree());
  // EntriesFor gives the expected entries with each name prefixed by the source folder, as in
  // source + "\\nothing".
  const auto expected = EntriesFor(source, SmallTree());

  RecordingObserver observer;
  ASSERT_TRUE(MakePkg_Tool(package.c_str(), source.c_str(), &observer));

  // The whole file must equal PackageBytes of the expected entries, which fixes the header, every
  // packed stream and every directory record.
  EXPECT_EQ(PackageBytes(expected), ReadFile(package));
  const auto back = ReadPackage(package);
  ASSERT_EQ(expected.size(), back.entries.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].name, back.entries[i].name);
    EXPECT_EQ(expected[i].content, back.entries[i].content) << expected[i].name;
  }
  // The first entry starts at 16, right after the header.
  EXPECT_EQ(16u, back.directory.front().offset);
  ExpectManagerServes(package, expected);

  // Every file is reported as packed, in directory order, and nothing is reported as skipped.
  EXPECT_EQ(NamesOf(expected), observer.packed);
  EXPECT_TRUE(observer.skipped.empty());
}

TEST(MakePkgToolTest, ZeroLengthFileHasSizeZeroAndSomePackedBytes) {
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, {{"nothing", ""}});
  ASSERT_TRUE(MakePkg_Tool(package.c_str(), source.c_str()));
  const auto back = ReadPackage(package);
  ASSERT_EQ(1u, back.directory.size());
  EXPECT_EQ(source + "\\nothing", back.directory[0].name);
  EXPECT_EQ(0u, back.directory[0].size);
  // Even empty content produces a non-empty compressed stream.
  EXPECT_GT(back.directory[0].packedSize, 0u);
  EXPECT_EQ("", back.entries[0].content);
}

TEST(MakePkgToolTest, EmptySourceFolderGivesTheEmptyPackageHeader) {
  TempDir dir;
  const std::string source = dir.File("empty");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, {});
  ASSERT_TRUE(MakePkg_Tool(package.c_str(), source.c_str()));
  // An empty folder gives just the header: 0 entries, with the directory at 16 and 0 bytes long.
  EXPECT_EQ(HeaderBytes(100, 0, 16, 0), ReadFile(package));
}

TEST(MakePkgToolTest, UnsearchableSourceFolderLeavesAClosedEmptyPackageAndFails) {
  TempDir dir;
  const std::string source = dir.File("missing");
  const std::string package = dir.File("out.pkg");
  RecordingObserver observer;
  // The build fails, but the package file is still written as an empty package, and the missing
  // folder itself is the one item reported as skipped.
  EXPECT_FALSE(MakePkg_Tool(package.c_str(), source.c_str(), &observer));
  EXPECT_EQ(HeaderBytes(100, 0, 16, 0), ReadFile(package));
  ASSERT_EQ(1u, observer.skipped.size());
  EXPECT_EQ(source, observer.skipped[0].first);
  // Closed: the package can be mounted, which an open writer would prevent.
  CPackageManager manager(package.c_str());
  EXPECT_EQ(1u, manager.Packages().size());
}

TEST(MakePkgToolTest, BuildingOverAnExistingFileReplacesIt) {
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, {{"one.txt", "1"}});
  // 100000 bytes of old content: the new file must be exactly the package, so nothing of the old
  // tail may remain.
  WriteFile(package, std::string(100000, 'J'));
  ASSERT_TRUE(MakePkg_Tool(package.c_str(), source.c_str()));
  EXPECT_EQ(PackageBytes(EntriesFor(source, {{"one.txt", "1"}})), ReadFile(package));
}

TEST(MakePkgToolTest, MountedPackageIsNotBuiltOver) {
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, {{"one.txt", "1"}});
  const std::string before = PackageBytes({{"kept", "kept content"}});
  WriteFile(package, before);
  CPackageManager manager(package.c_str());
  ASSERT_EQ(1u, manager.Packages().size());

  // Both tools refuse while the manager has the package mounted. Its bytes and the one "Root" tree
  // record stay as they were.
  EXPECT_FALSE(MakePkg_Tool(package.c_str(), source.c_str()));
  EXPECT_FALSE(MakePkgTree_Tool(package.c_str(), source.c_str(), manager));
  EXPECT_EQ(before, ReadFile(package));
  ASSERT_EQ(1, manager.Tree().count);
  EXPECT_STREQ("Root", manager.Tree().records[0].name);
}

// Paths that do not fit 259 characters are left out and reported; the rest of the tree is packed.
TEST(MakePkgToolTest, PathsLongerThanTheBuffersAreSkippedAndReported) {
#ifdef _WIN32
  GTEST_SKIP() << "the fixture needs paths longer than Windows allows by default";
#endif
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  // room is the name length that makes source\name exactly 259 characters; 0 means this temporary
  // path cannot be used.
  const size_t room = NameRoomBelow(source);
  if (room == 0) GTEST_SKIP() << "temporary folder path unsuited: " << source;
  struct Case {
    std::string relative;
    bool packed;
  };
  // For example, with room 40: fits gives 259 characters and tooLong gives 260. folderFits gives a
  // 257-character folder whose "\*.*" search pattern reaches 261, so its file x is never reached.
  const std::string fits(room, 'f');            // source\fff...f is exactly 259
  const std::string tooLong(room + 1, 'l');     // one more
  const std::string folderFits(room - 2, 'd');  // fits, but its "\*.*" pattern does not
  const std::vector<Case> cases = {
      {fits, true},
      {tooLong, false},
      {folderFits + "\\x", false},
      {"short.txt", true},
  };
  std::vector<authoring_test::SourceFile> files;
  for (const Case& c : cases) files.push_back({c.relative, "content of " + c.relative});
  WriteTree(source, files);

  RecordingObserver observer;
  ASSERT_TRUE(MakePkg_Tool(package.c_str(), source.c_str(), &observer));
  std::vector<std::string> packed;
  for (const Case& c : cases) {
    if (c.packed) packed.push_back(source + "\\" + c.relative);
  }
  // The directory is compared against a sorted list, so the build is expected to write names in
  // sorted order.
  std::sort(packed.begin(), packed.end());
  std::vector<std::string> names;
  for (const auto& entry : ReadPackage(package).directory) names.push_back(entry.name);
  EXPECT_EQ(packed, names);

  std::vector<std::string> skipped;
  for (const auto& s : observer.skipped) skipped.push_back(s.first);
  std::sort(skipped.begin(), skipped.end());
  // The folder whose pattern does not fit is reported, not its file, together with the file whose
  // name is too long.
  EXPECT_EQ((std::vector<std::string>{source + "\\" + folderFits, source + "\\" + tooLong}),
            skipped);
}

TEST(MakePkgToolTest, UnreadableFileIsLeftOutAndReported) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a dangling symbolic link";
#else
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, {{"a.txt", "A"}, {"c.txt", "C"}});
  // b.txt is a symbolic link to a path that does not exist, so it appears in the walk but cannot
  // be opened.
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("src/b.txt"));
  RecordingObserver observer;
  ASSERT_TRUE(MakePkg_Tool(package.c_str(), source.c_str(), &observer));
  EXPECT_EQ(PackageBytes(EntriesFor(source, {{"a.txt", "A"}, {"c.txt", "C"}})), ReadFile(package));
  ASSERT_EQ(1u, observer.skipped.size());
  EXPECT_EQ(source + "\\b.txt", observer.skipped[0].first);
#endif
}

TEST(MakePkgToolTest, AFifoIsLeftOutWithTheReasonInsteadOfWaitedOn) {
  TempDir dir;
  const std::string source = dir.File("src");
  const std::string package = dir.File("out.pkg");
  WriteTree(source, {{"a.txt", "A"}, {"c.txt", "C"}});
  const std::string fifo = dir.File("src/b.pipe");
  if (!platform::MakeFifo(fifo.c_str())) GTEST_SKIP() << "this platform has no FIFOs";
  RecordingObserver observer;
  bool built = false;
  // The helper is given the FIFO's path. The build must finish rather than wait for a writer on
  // the pipe.
  ASSERT_TRUE(testing_support::FinishesWithoutBlocking(
      [&] { built = MakePkg_Tool(package.c_str(), source.c_str(), &observer).ok(); }, fifo));
  ASSERT_TRUE(built);
  EXPECT_EQ(PackageBytes(EntriesFor(source, {{"a.txt", "A"}, {"c.txt", "C"}})), ReadFile(package));
  ASSERT_EQ(1u, observer.skipped.size());
  EXPECT_EQ(source + "\\b.pipe", observer.skipped[0].first);
  // The reason given for leaving the pipe out must say it is not a regular file.
  EXPECT_NE(std::string::npos, observer.skipped[0].second.find("not a regular file"))
      << observer.skipped[0].second;
}

TEST(MakePkgToolTest, RelativeSourceFolderGivesRelativeNames) {
  TempDir dir;
  WriteTree(dir.File("src"), {{"x\\y.txt", "why"}});
  // The current folder is changed, so "src" and "out.pkg" resolve under the scratch folder.
  testing_support::ScopedCurrentDirectory here(dir.path());
  ASSERT_TRUE(MakePkg_Tool("out.pkg", "src"));
  // Names keep the relative source as given and join it with a backslash.
  EXPECT_EQ(PackageBytes({{"src\\x\\y.txt", "why"}}), ReadFile(dir.File("out.pkg")));
}

TEST(PackPkgFileToolTest, MissingFileIsReportedAndNotAdded) {
  TempDir dir;
  const std::string package = dir.File("out.pkg");
  CPackageWriter writer;
  ASSERT_TRUE(writer.Create(package.c_str()));
  RecordingObserver observer;
  const std::string missing = dir.File("missing.txt");
  PackPkgFile_Tool(missing.c_str(), writer, &observer);
  EXPECT_TRUE(writer.Directory().empty());
  // Nothing is written after the 16-byte header for the missing file, so the directory offset
  // stays at 16.
  EXPECT_EQ(16u, writer.Header().directoryOffset);
  ASSERT_EQ(1u, observer.skipped.size());
  EXPECT_EQ(missing, observer.skipped[0].first);
  EXPECT_TRUE(observer.packed.empty());
}

}  // namespace
