// The shared library loaded into this test program as a host loads it, reached only through its
// three exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host_test_util.h"
#include "imageset/image_set_test_util.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

using host_testing::LibraryFile;
using host_testing::LoadedLibrary;
using imageset_testing::ExpectedFile;
using imageset_testing::LoadResult;
using imageset_testing::MakeImage;
using imageset_testing::OneByteImageSet;
using imageset_testing::Pointers;
using imageset_testing::TestImage;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The folder of this program, where the library looks for its configuration file when it loads.
std::filesystem::path ExecutableFolder() {
  char buffer[platform::kMaxPath + 1];
  std::string path(buffer, platform::GetExecutablePath(buffer, sizeof(buffer)));
#if !defined(_WIN32)
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return std::filesystem::path(path).parent_path();
}

class HostLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_FALSE(std::filesystem::exists(folder / "package.cfg"))
        << "a configuration file beside the test program would mount packages at load";
  }

  TempDir dir_;
};

TEST_F(HostLibraryTest, SavesAndLoadsFromDiskAndFromAMountedPackage) {
  LoadedLibrary library(LibraryFile().string());
  ASSERT_TRUE(library.Loaded()) << library.Error();
  ASSERT_TRUE(library.HasEveryExport());

  std::vector<TestImage> images = {MakeImage(3, 2, 8, 2, 1), MakeImage(4, 4, 16, 0, 2)};
  std::vector<void*> pointers = Pointers(images);
  const std::vector<uint32_t> values = {5, 6};
  const std::string saved = dir_.File("saved.img");
  ASSERT_EQ(1, library.saveImgFile(saved.c_str(), 2, values.data(), pointers.data()));
  const std::string bytes = ReadFile(saved);
  EXPECT_EQ(ExpectedFile(images, &values), bytes);
  EXPECT_EQ(0, library.saveImgFile(saved.c_str(), 0, values.data(), pointers.data()));
  EXPECT_EQ(bytes, ReadFile(saved));

  {
    LoadResult fromDisk(library.loadImgFile, saved.c_str());
    ASSERT_EQ(1, fromDisk.ok);
    ASSERT_EQ(2u, fromDisk.count);
    EXPECT_EQ(values, fromDisk.Values());
    EXPECT_EQ(images[1].Block(), fromDisk.Block(1, images[1].length));
  }

  // Nothing is mounted at load without a configuration file.
  EXPECT_EQ(0, LoadResult(library.loadImgFile, "Sets/Packed.img").ok);
  EXPECT_EQ(0, library.addPackage(nullptr));
  EXPECT_EQ(0, library.addPackage(dir_.File("missing.pkg").c_str()));
  const std::string package = dir_.File("sets.pkg");
  WriteFile(package,
            PackageBytes({{"sets\\packed.img", bytes}, {"other.img", OneByteImageSet(1)}}));
  ASSERT_EQ(1, library.addPackage(package.c_str()));
  {
    LoadResult fromPackage(library.loadImgFile, "Sets/Packed.img");
    ASSERT_EQ(1, fromPackage.ok);
    ASSERT_EQ(2u, fromPackage.count);
    EXPECT_EQ(values, fromPackage.Values());
    EXPECT_EQ(images[0].Block(), fromPackage.Block(0, images[0].length));
    EXPECT_EQ(images[1].Block(), fromPackage.Block(1, images[1].length));
  }

  EXPECT_TRUE(library.Unload());
}

TEST_F(HostLibraryTest, TheLatestMountDecidesASharedName) {
  LoadedLibrary library(LibraryFile().string());
  ASSERT_TRUE(library.Loaded()) << library.Error();
  const std::string first = dir_.File("first.pkg");
  const std::string second = dir_.File("second.pkg");
  WriteFile(first, PackageBytes({{"shared.img", OneByteImageSet(1)}}));
  WriteFile(second, PackageBytes({{"SHARED.IMG", OneByteImageSet(2)}}));

  for (const auto& [package, count] : {std::pair{first, 1u}, {second, 2u}, {first, 1u}}) {
    SCOPED_TRACE(package);
    ASSERT_EQ(1, library.addPackage(package.c_str()));
    LoadResult loaded(library.loadImgFile, "shared.img");
    ASSERT_EQ(1, loaded.ok);
    EXPECT_EQ(count, loaded.count);
  }
}

TEST_F(HostLibraryTest, LoadingAgainStartsWithNothingMounted) {
  const std::string package = dir_.File("p.pkg");
  WriteFile(package, PackageBytes({{"inside.img", OneByteImageSet(3)}}));
  {
    LoadedLibrary library(LibraryFile().string());
    ASSERT_TRUE(library.Loaded()) << library.Error();
    ASSERT_EQ(1, library.addPackage(package.c_str()));
    EXPECT_EQ(1, LoadResult(library.loadImgFile, "inside.img").ok);
    EXPECT_FALSE(platform::RemoveFile(package.c_str()).ok()) << "a mounted package stays mapped";
    ASSERT_TRUE(library.Unload());
  }
  LoadedLibrary again(LibraryFile().string());
  ASSERT_TRUE(again.Loaded()) << again.Error();
  EXPECT_EQ(0, LoadResult(again.loadImgFile, "inside.img").ok);
  // The unload unmapped the package: a mapped file cannot be removed.
  EXPECT_TRUE(platform::RemoveFile(package.c_str()).ok());
}

}  // namespace

#if defined(__linux__)
namespace {

// A host saving a set on a file system that fills up: a save that fits succeeds, a larger save
// over it fails with 0, and the earlier set is still there whole and loads.
TEST(HostFullDiskTest, ASaveThatDoesNotFitKeepsTheEarlierSet) {
  respack::testing_support::TempDir dir;
  const std::string mountPoint = dir.File("small");
  std::filesystem::create_directories(mountPoint);
  std::filesystem::create_directories(dir.File("out"));
  // 256 KiB: the first set (64 KiB) fits beside its temporary; the second (512 KiB) does not.
  const std::string script =
      "\"$PROBE\" \"$LIBRARY\" load save set.img 64 save set.img 512 check set.img "
      "> \"$OUT/probe.txt\"\n"
      "cp set.img \"$OUT/set.img\"\n"
      "ls -A > \"$OUT/listing.txt\"\n";
  int exitCode = -1;
  const respack::platform::SmallFileSystemRun run = respack::platform::RunOnSmallFileSystem(
      mountPoint, 256 * 1024, {"/bin/sh", "-c", script},
      {"OUT=" + dir.File("out"), "PROBE=" + host_testing::ProbeFile().string(),
       "LIBRARY=" + host_testing::LibraryFile().string(), "PATH=/usr/bin:/bin"},
      &exitCode);
  if (run != respack::platform::SmallFileSystemRun::kRan) {
    GTEST_SKIP() << respack::platform::DescribeSmallFileSystemRun(run);
  }
  ASSERT_EQ(0, exitCode);
  EXPECT_EQ("load ok\nsave set.img 1\nsave set.img 0\ncheck set.img found 1\n",
            respack::testing_support::ReadFile(dir.File("out/probe.txt")));
  const std::string saved = respack::testing_support::ReadFile(dir.File("out/set.img"));
  // The 64-row set whole: its header, one size, and the block of 64 KiB and its head.
  EXPECT_EQ(size_t(20 + 4 + 16 + 64 * 1024), saved.size());
  EXPECT_EQ(std::string(64 * 1024, char(64)), saved.substr(saved.size() - 64 * 1024));
  // No temporary file is left in the folder.
  EXPECT_EQ("set.img\n", respack::testing_support::ReadFile(dir.File("out/listing.txt")));
}

}  // namespace
#endif
