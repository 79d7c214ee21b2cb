/*
 * Checks that the cached module directory is a non-null string ending in a backslash, that repeat
 * calls return the very same pointer, and that it names the folder holding this test program. It
 * also checks that GetModuleDirectory fills a caller's buffer with the executable path up to and
 * including its last backslash.
 */
#include "manager/module_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

using namespace respack;

namespace {

TEST(ModuleDirectoryTest, IsTheTestProgramsFolderComputedOnce) {
  const char* first = GetCachedModuleDirectory();
  ASSERT_NE(nullptr, first);
  const std::string directory = first;
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ('\\', directory.back());

  const char* second = GetCachedModuleDirectory();
  EXPECT_EQ(first, second);
  EXPECT_EQ(directory, second);

  // It is the folder this test program runs from.
  std::string portable = directory;
  // Backslashes become slashes so that std::filesystem can resolve the path on platforms where a
  // backslash is not a separator.
  for (char& c : portable) {
    if (c == '\\') c = '/';
  }
#ifdef _WIN32
  const char* program = "test_manager.exe";
#else
  const char* program = "test_manager";
#endif
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(portable + program)))
      << directory;
}

TEST(ModuleDirectoryTest, IsTheExecutablesFolderWithItsBackslash) {
  char path[platform::kMaxPath + 1];
  const uint32_t length = platform::GetExecutablePath(path, sizeof(path));
  ASSERT_GT(length, 0u);
  char folder[platform::kMaxPath + 1];
  ASSERT_TRUE(GetModuleDirectory(folder));
  const std::string full(path);
  EXPECT_EQ(full.substr(0, full.rfind('\\') + 1), folder);
  EXPECT_EQ('\\', folder[std::strlen(folder) - 1]);
}

}  // namespace
