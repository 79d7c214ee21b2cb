/*
 * Checks that GetCachedModuleDirectory returns the test program's folder, ending in a backslash,
 * and hands back the same pointer on every call. It compares that folder with the build's tests
 * folder.
 */
#include "util/module_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing_support.h"

namespace {

TEST(ModuleDirectoryTest, IsTheTestProgramsFolderComputedOnce) {
  const char* first = GetCachedModuleDirectory();
  ASSERT_NE(nullptr, first);
  const std::string directory = first;
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ('\\', directory.back());

  const char* second = GetCachedModuleDirectory();
  // The same pointer, not just equal text, shows the folder is worked out once and then reused.
  EXPECT_EQ(first, second);
  EXPECT_EQ(directory, second);

  // The test programs are built into <build>/tests.
  std::string portable = directory;
  // Backslashes become forward slashes so std::filesystem can compare the folder on any platform.
  for (char& c : portable) {
    if (c == '\\')
      c = '/';
  }
  EXPECT_TRUE(std::filesystem::equivalent(
      std::filesystem::path(portable),
      std::filesystem::path(platform::NativePath(RESPACK_BINARY_DIR "/tests"))))
      << directory;
}

}  // namespace
