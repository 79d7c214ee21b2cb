// The debugger output: the platform's channel (standard error on POSIX), and the file system
// through which the library sends its messages, whose owner may take them instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::DebugCapture;

// Each message comes out with one newline added, the empty one included, so the three calls give
// the text expected below: two lines with an empty line between.
TEST(DebugOutputTest, EachMessageIsOneLineOnStandardError) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the messages go to OutputDebugStringA, not to standard error";
#else
  ::testing::internal::CaptureStderr();
  platform::DebugOutput("AddPkgFile_Tool Failed");
  platform::DebugOutput("");
  platform::DebugOutput("DelPkgFile_Tool Failed!");
  EXPECT_EQ("AddPkgFile_Tool Failed\n\nDelPkgFile_Tool Failed!\n",
            ::testing::internal::GetCapturedStderr());
#endif
}

TEST(DebugOutputTest, TheProcessFileSystemSendsMessagesToTheChannel) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the messages go to OutputDebugStringA, not to standard error";
#else
  ::testing::internal::CaptureStderr();
  // The process file system passes its messages to the same channel as platform::DebugOutput, one
  // newline per message.
  platform::DefaultFileSystem().DebugOutput("CPackage::Open Failed!");
  EXPECT_EQ("CPackage::Open Failed!\n", ::testing::internal::GetCapturedStderr());
#endif
}

TEST(DebugOutputTest, AFileSystemThatTakesTheMessagesKeepsThemFromTheChannel) {
  // The capture is started before the messages so that any that leaked to standard error would
  // show up in the first check.
  DebugCapture capture;
  ::testing::internal::CaptureStderr();
  capture.DebugOutput("first");
  capture.DebugOutput("");
  capture.DebugOutput("second");
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  // The capture keeps the messages in order, the empty one too, and without the newline the
  // channel would add.
  EXPECT_EQ((std::vector<std::string>{"first", "", "second"}), capture.messages());
}

}  // namespace
