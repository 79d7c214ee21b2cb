// SaveImgFile: the bytes it writes, the calls it refuses, and saves that fail part-way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imageset/image_set_test_util.h"
#include "manager/package_manager.h"
#include "respack/respack.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

using imageset_testing::ExpectedFile;
using imageset_testing::MakeImage;
using imageset_testing::Pointers;
using imageset_testing::TestImage;
using imageset_testing::Words;
using testing_support::FolderNames;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The names left in the folder show that a failed save leaves no temporary file behind.
class SaveImgFileTest : public ::testing::Test {
 protected:
  // Each test gets its own fresh folder, so listing its names shows every file a save created or
  // left behind.
  TempDir dir_;
};

TEST_F(SaveImgFileTest, WritesHeaderSizesValuesAndBlocksExactly) {
  std::vector<TestImage> images = {MakeImage(3, 2, 8, 2, 1), MakeImage(5, 4, 20, 0, 2),
                                   MakeImage(1, 1, 4, 7, 3)};
  std::vector<void*> pointers = Pointers(images);
  const std::vector<uint32_t> values = {0xDEADBEEF, 0, 42};
  const std::string path = dir_.File("set.img");

  ASSERT_EQ(1, SaveImgFile(path.c_str(), 3, values.data(), pointers.data()));
  EXPECT_EQ(ExpectedFile(images, &values), ReadFile(path));
  // Only the target remains, so a successful save leaves no temporary file beside it.
  EXPECT_EQ(std::vector<std::string>{"set.img"}, FolderNames(dir_.path()));
}

TEST_F(SaveImgFileTest, OneImageWithoutValuesIsHeaderOneSizeAndTheBlock) {
  std::vector<TestImage> images = {MakeImage(4, 3, 4, 0, 9)};
  std::vector<void*> pointers = Pointers(images);
  const std::string path = dir_.File("one.img");

  ASSERT_EQ(1, SaveImgFile(path.c_str(), 1, nullptr, pointers.data()));
  const std::string bytes = ReadFile(path);
  // The file is a 20-byte header, one 4-byte size word per image and the blocks. With no values
  // there is no value table, so 20 + 4 + length.
  EXPECT_EQ(20u + 4u + images[0].length, bytes.size());
  EXPECT_EQ(
      Words({imageset_testing::kMagicWord, 0, 10, 1, 0, images[0].length}) + images[0].Block(),
      bytes);
}

TEST_F(SaveImgFileTest, RecordsEachBlockByTheBlockLengthRule) {
  struct Case {
    uint32_t width, height, pitch, kind, length;
  };
  // Each length follows 16 + height * pitch, plus width * height for kind 2. For example, 3 x 2
  // with pitch 8 and kind 2 gives 16 + 16 + 6 = 38, and the other kinds give 32.
  const Case cases[] = {
      {3, 2, 8, 2, 38},  // kind 2 adds width * height
      {3, 2, 8, 1, 32},
      {3, 2, 8, 0, 32},
      {3, 2, 8, 3, 32},
      {0, 0, 0, 2, 16},
      // width * height is 2^32 and wraps to 0, as the format's 32-bit arithmetic does.
      {0x10000, 0x10000, 1, 2, 16 + 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " pitch " << c.pitch << " kind " << c.kind);
    std::vector<TestImage> images = {MakeImage(c.width, c.height, c.pitch, c.kind, 5)};
    // Confirms the helper built a block of the length the rule gives, so a mismatch below points
    // at the save rather than at the test data.
    ASSERT_EQ(c.length, images[0].length);
    std::vector<void*> pointers = Pointers(images);
    const std::string path = dir_.File("rule.img");
    ASSERT_EQ(1, SaveImgFile(path.c_str(), 1, nullptr, pointers.data()));
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(24u + c.length, bytes.size());
    // With one image and no values, bytes 20 to 23 hold the only size word, and the block starts
    // at byte 24.
    EXPECT_EQ(testing_support::Word32(c.length), bytes.substr(20, 4));
    EXPECT_EQ(images[0].Block(), bytes.substr(24));
  }
}

TEST_F(SaveImgFileTest, RefusedCallsLeaveTheExistingFileAlone) {
  const std::string path = dir_.File("keep.img");
  const std::string old = "old contents";
  std::vector<TestImage> images;
  // Five 2 x 2 images of kind 0 with pitch 2, each 16 + 2 * 2 = 20 bytes long.
  for (unsigned i = 0; i < 5; ++i) images.push_back(MakeImage(2, 2, 2, 0, i));
  std::vector<void*> pointers = Pointers(images);
  std::vector<void*> withNull = pointers;
  // Only the third pointer is null, so the save must check every pointer before it touches the
  // existing file.
  withNull[2] = nullptr;
  const uint32_t values[5] = {1, 2, 3, 4, 5};

  struct Case {
    const char* what;
    const char* path;
    uint32_t count;
    void* const* images;
  };
  const Case cases[] = {
      {"null path", nullptr, 5, pointers.data()},
      {"null image array", path.c_str(), 5, nullptr},
      {"count 0", path.c_str(), 0, pointers.data()},
      {"images[2] null", path.c_str(), 5, withNull.data()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old contents are written again for each case, so every refusal is judged against the
    // same starting file.
    WriteFile(path, old);
    EXPECT_EQ(0, SaveImgFile(c.path, c.count, values, c.images));
    EXPECT_EQ(old, ReadFile(path));
    // The folder still holds only the target, so a refused call creates no file at all.
    EXPECT_EQ(std::vector<std::string>{"keep.img"}, FolderNames(dir_.path()));
  }
}

TEST_F(SaveImgFileTest, RefusesACountWhoseTablesWouldPassFourGibibytesBeforeReadingImages) {
  // Only two pointers exist; a save that walked the array for this count would read far past it.
  std::vector<TestImage> images = {MakeImage(1, 1, 1, 0, 1), MakeImage(1, 1, 1, 0, 2)};
  std::vector<void*> pointers = Pointers(images);
  const std::string path = dir_.File("huge.img");
  // With a 20-byte header and 4 bytes per size, 0x3FFFFFFB gives 20 + 0xFFFFFFEC = 2^32, one past
  // what 32 bits hold. 0x40000000 makes the size table alone reach 2^32.
  for (uint32_t count : {0x3FFFFFFBu, 0x40000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(0, SaveImgFile(path.c_str(), count, nullptr, pointers.data())) << count;
  }
  // The folder stays empty, so these counts are refused before any file is opened.
  EXPECT_TRUE(FolderNames(dir_.path()).empty());
}

TEST_F(SaveImgFileTest, ReplacesAnExistingLongerFileWhole) {
  const std::string path = dir_.File("again.img");
  // The new file is 20 + 4 + 28 = 52 bytes, so matching it exactly shows the old 10000 bytes were
  // cut away rather than overwritten in front.
  WriteFile(path, std::string(10000, 'x'));
  std::vector<TestImage> images = {MakeImage(2, 2, 4, 2, 3)};
  std::vector<void*> pointers = Pointers(images);

  ASSERT_EQ(1, SaveImgFile(path.c_str(), 1, nullptr, pointers.data()));
  EXPECT_EQ(ExpectedFile(images, nullptr), ReadFile(path));
}

TEST_F(SaveImgFileTest, FailsIntoAFolderThatDoesNotExist) {
  std::vector<TestImage> images = {MakeImage(2, 2, 4, 0, 3)};
  std::vector<void*> pointers = Pointers(images);
  const std::string path = dir_.File("missing/set.img");

  EXPECT_EQ(0, SaveImgFile(path.c_str(), 1, nullptr, pointers.data()));
  // Neither the missing folder nor any temporary file is created.
  EXPECT_TRUE(FolderNames(dir_.path()).empty());
}

TEST_F(SaveImgFileTest, FailsOverAMountedPackageAndLeavesItIntact) {
  const std::string path = dir_.File("mounted.pkg");
  const std::string package = PackageBytes({{"inside.img", "entry"}});
  WriteFile(path, package);
  // The manager keeps the file mounted for the rest of the test, so the save targets a package in
  // use.
  CPackageManager manager(path.c_str());
  ASSERT_EQ(1u, manager.Packages().size());
  std::vector<TestImage> images = {MakeImage(2, 2, 4, 0, 3)};
  std::vector<void*> pointers = Pointers(images);

  EXPECT_EQ(0, SaveImgFile(path.c_str(), 1, nullptr, pointers.data()));
  EXPECT_EQ(package, ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"mounted.pkg"}, FolderNames(dir_.path()));
}

TEST_F(SaveImgFileTest, AWriteThatFailsPartWayKeepsTheOldFile) {
  const std::string path = dir_.File("limited.img");
  const std::string old = "the file before the save";
  WriteFile(path, old);
  // Far larger than the limit, so the writes fail in the middle of the blocks.
  std::vector<TestImage> images = {MakeImage(64, 64, 256, 2, 1), MakeImage(64, 64, 256, 2, 2)};
  std::vector<void*> pointers = Pointers(images);
  const uint32_t values[2] = {7, 8};

  if (!platform::LimitFileSize(4096)) {
    GTEST_SKIP() << "this platform cannot limit the size of written files (POSIX only)";
  }
  // The result is stored first so the limit is lifted before any check runs or anything else
  // writes.
  const unsigned char saved = SaveImgFile(path.c_str(), 2, values, pointers.data());
  platform::RemoveFileSizeLimit();

  EXPECT_EQ(0, saved);
  EXPECT_EQ(old, ReadFile(path));
  // The old file is untouched and nothing else is in the folder, so the partial output was
  // removed.
  EXPECT_EQ(std::vector<std::string>{"limited.img"}, FolderNames(dir_.path()));

  // Without the limit the same save succeeds.
  ASSERT_EQ(1, SaveImgFile(path.c_str(), 2, values, pointers.data()));
  // ExpectedFile takes the values as a vector pointer, so the array is copied into one.
  const std::vector<uint32_t> valueTable(values, values + 2);
  EXPECT_EQ(ExpectedFile(images, &valueTable), ReadFile(path));
}

}  // namespace
