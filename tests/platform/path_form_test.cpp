// Paths in the library's own form: every function of the platform layer takes '\' and '/' alike,
// and mixed, as separators.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/file_replacement.h"
#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// True when a folder search for `pattern` finds anything: how the library asks whether a path
// exists.
bool Found(const std::string& pattern) {
  platform::FolderSearch search;
  return search.Start(pattern.c_str());
}

enum class Spelling { kSlashes, kBackslashes, kMixed };

// `path` with every separator spelled the given way; kMixed alternates them.
std::string Spell(const std::string& path, Spelling spelling) {
  std::string result = path;
  // For kMixed the first separator becomes '/', and then they alternate: "/tmp/x/sub/a" becomes
  // "/tmp\x/sub\a".
  bool slash = true;
  for (char& c : result) {
    if (c != '/' && c != '\\') continue;
    switch (spelling) {
      case Spelling::kSlashes:
        c = '/';
        break;
      case Spelling::kBackslashes:
        c = '\\';
        break;
      case Spelling::kMixed:
        c = slash ? '/' : '\\';
        slash = !slash;
        break;
    }
  }
  return result;
}

// Turns each spelling into the suffix of the test names.
std::string SpellingName(const ::testing::TestParamInfo<Spelling>& param) {
  switch (param.param) {
    case Spelling::kSlashes:
      return "Slashes";
    case Spelling::kBackslashes:
      return "Backslashes";
    case Spelling::kMixed:
      return "Mixed";
  }
  // Not reached for the three enumerators; it keeps every path through the function returning a
  // name.
  return "Unknown";
}

class PathFormTest : public ::testing::TestWithParam<Spelling> {
 protected:
  // A path inside the scratch folder, spelled the way this case spells it.
  std::string Path(const std::string& relative) const {
    // The whole path is respelled, the scratch folder's own part included, so the library sees the
    // chosen separators from the root on.
    return Spell(dir_.File(relative), GetParam());
  }

  TempDir dir_;
};

TEST_P(PathFormTest, MapFileReadOnly) {
  // Set up through the helper with the path as it is; only the call under test gets the respelled
  // path.
  WriteFile(dir_.File("sub/mapped.bin"), "mapped bytes");
  platform::MappedFile mapped;
  ASSERT_TRUE(platform::MapFileReadOnly(Path("sub/mapped.bin").c_str(), &mapped));
  EXPECT_EQ("mapped bytes", std::string(reinterpret_cast<const char*>(mapped.data), mapped.size));
  platform::UnmapFile(&mapped);
  // Unmapping clears the data pointer, so a second UnmapFile on the same mapping finds nothing
  // left to release.
  EXPECT_EQ(nullptr, mapped.data);
}

TEST_P(PathFormTest, FolderSearchFindsFilesAndFolders) {
  WriteFile(dir_.File("sub/deeper/one.pkg"), "1");
  platform::FolderSearch search;
  // Only one file matches, so Start alone lands on it and Name gives the bare file name without
  // its folder.
  ASSERT_TRUE(search.Start(Path("sub/deeper/*.pkg").c_str()));
  EXPECT_STREQ("one.pkg", search.Name());
  EXPECT_FALSE(search.IsDirectory());
  EXPECT_TRUE(Found(Path("sub/deeper/one.pkg")));
  // A folder named without a wildcard is found, just as a file is.
  EXPECT_TRUE(Found(Path("sub/deeper")));
  EXPECT_FALSE(Found(Path("sub/deeper/two.pkg")));
}

TEST_P(PathFormTest, OpenStdioFile) {
  ASSERT_TRUE(platform::MakeDirectory(dir_.File("sub").c_str()).ok());
  std::FILE* out = platform::OpenStdioFile(Path("sub/text.txt").c_str(), "wb");
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(5u, std::fwrite("hello", 1, 5, out));
  std::fclose(out);
  EXPECT_EQ("hello", ReadFile(dir_.File("sub/text.txt")));

  // "hello" holds no line ends, so text mode reads the same five bytes on every platform.
  std::FILE* in = platform::OpenStdioFile(Path("sub/text.txt").c_str(), "rt");
  ASSERT_NE(nullptr, in);
  // Zero-filled and larger than the five bytes read, so the text stays terminated for the string
  // comparison.
  char buffer[16] = {};
  EXPECT_EQ(5u, std::fread(buffer, 1, sizeof(buffer), in));
  std::fclose(in);
  EXPECT_STREQ("hello", buffer);
}

TEST_P(PathFormTest, OpenDescriptorReadWrite) {
  WriteFile(dir_.File("sub/data.bin"), "abc");
  const int fd = platform::OpenDescriptorReadWrite(Path("sub/data.bin").c_str());
  ASSERT_GE(fd, 0);
  // One byte more than is read, and that byte stays zero.
  char buffer[4] = {};
  EXPECT_EQ(3, platform::ReadDescriptor(fd, buffer, 3));
  EXPECT_TRUE(platform::CloseDescriptor(fd));
  EXPECT_STREQ("abc", buffer);
}

TEST_P(PathFormTest, MakeDirectoryRemoveFileAndReplaceFile) {
  ASSERT_TRUE(platform::MakeDirectory(Path("made").c_str()).ok());
  // Made inside the folder created just before, through a respelled path as well.
  ASSERT_TRUE(platform::MakeDirectory(Path("made/inner").c_str()).ok());
  EXPECT_TRUE(fs::is_directory(dir_.path() / "made" / "inner"));

  WriteFile(dir_.File("made/inner/from.txt"), "new");
  WriteFile(dir_.File("made/inner/to.txt"), "old");
  platform::FileReplacement replacement;
  // The target is named in the spelling under test; the new content is written through Content and
  // only takes the file's place at Commit.
  ASSERT_TRUE(replacement.Begin(Path("made/inner/to.txt").c_str()).ok());
  ASSERT_TRUE(replacement.Content().Write("new", 3).ok());
  ASSERT_TRUE(replacement.Commit().ok());
  EXPECT_EQ("new", ReadFile(dir_.File("made/inner/to.txt")));
  // After the commit the folder holds exactly the two files, so the replacement leaves no extra
  // file behind.
  EXPECT_EQ((std::vector<std::string>{"from.txt", "to.txt"}),
            testing_support::FolderNames(dir_.path() / "made" / "inner"));

  EXPECT_TRUE(platform::RemoveFile(Path("made/inner/to.txt").c_str()));
  EXPECT_FALSE(fs::exists(dir_.path() / "made" / "inner" / "to.txt"));
}

INSTANTIATE_TEST_SUITE_P(Separators, PathFormTest,
                         ::testing::Values(Spelling::kSlashes, Spelling::kBackslashes,
                                           Spelling::kMixed),
                         SpellingName);

// The executable's path uses '\' on every platform, so that its folder is found with
// strrchr(path, '\\').
TEST(ExecutablePathTest, NamesThisTestProgramWithBackslashes) {
  // One byte beyond the longest path, for the terminating zero.
  char buffer[platform::kMaxPath + 1];
  const uint32_t length = platform::GetExecutablePath(buffer, sizeof(buffer));
  ASSERT_GT(length, 0u) << "the test program's path is expected to fit " << sizeof(buffer);
  const std::string path(buffer);
  // The returned length counts the characters without the terminator.
  EXPECT_EQ(length, path.size());
  EXPECT_EQ(std::string::npos, path.find('/')) << path;
  const char* lastSeparator = std::strrchr(buffer, '\\');
  ASSERT_NE(nullptr, lastSeparator) << path;
  const std::string name(lastSeparator + 1);
  // The name ends the path, with or without the Windows extension.
  EXPECT_TRUE(name == "test_platform" || name == "test_platform.exe") << path;
  // The same file, as the operating system knows it.
  EXPECT_TRUE(Found(buffer)) << path;
}

TEST(ExecutablePathTest, ABufferTooSmallGivesAnEmptyString) {
  char full[platform::kMaxPath + 1];
  const uint32_t length = platform::GetExecutablePath(full, sizeof(full));
  ASSERT_GT(length, 0u);
  // Filled with 'x' so that any byte the call writes shows up.
  std::string buffer(length + 1, 'x');
  // A capacity equal to the length leaves no room for the terminator: the call returns 0 and
  // leaves an empty string, e.g. a 20-character path in 20 bytes gives 0.
  EXPECT_EQ(0u, platform::GetExecutablePath(&buffer[0], length));
  EXPECT_EQ('\0', buffer[0]);
  // One byte more is just enough: the same 20-character path in 21 bytes returns 20.
  EXPECT_EQ(length, platform::GetExecutablePath(&buffer[0], length + 1));
  EXPECT_STREQ(full, buffer.c_str());
}

}  // namespace
