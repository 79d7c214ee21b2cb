// The operating system's reasons, as texts for messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/descriptor_io.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

// Each of four common error numbers must give the same text as std::strerror for that number, and
// that text must never be empty.
TEST(PlatformErrorTextTest, ErrorNumbersBecomeTheRuntimesTexts) {
  for (int code : {ENOENT, EACCES, ENOSPC, EEXIST}) {
    EXPECT_EQ(std::string(std::strerror(code)), platform::ErrorNumberText(code)) << code;
    EXPECT_FALSE(platform::ErrorNumberText(code).empty()) << code;
  }
}

TEST(PlatformErrorTextTest, TheLastErrorOfAFailedOpenNamesItsReason) {
  testing_support::TempDir dir;
  const std::string missing = dir.File("missing.txt");
  // Opening a file that does not exist must fail, so the last error read right after it is the one
  // this open left.
  ASSERT_EQ(nullptr, platform::OpenStdioFile(missing.c_str(), "rb"));
  const std::string text = platform::LastErrorText();
  EXPECT_FALSE(text.empty());
  // The text has no trailing newline or full stop, so it can sit inside a longer message.
  EXPECT_NE('\n', text.back());
  EXPECT_NE('.', text.back());
#if !defined(_WIN32)
  // Only outside Windows must the text match strerror(ENOENT) exactly.
  EXPECT_EQ(std::string(std::strerror(ENOENT)), text);
#endif
}

}  // namespace
