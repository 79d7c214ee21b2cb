// The debugger output channel: a hook for tests, standard error on POSIX.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::DebugCapture;

struct Collected {
  std::vector<std::string> messages;
};

void Collect(const char* message, void* context) {
  static_cast<Collected*>(context)->messages.emplace_back(message);
}

TEST(DebugOutputTest, TheHookReceivesEveryMessageInOrder) {
  DebugCapture capture;
  platform::DebugOutput("CPackage::Open Failed!");
  platform::DebugOutput("");
  platform::DebugOutput("second message");
  EXPECT_EQ((std::vector<std::string>{"CPackage::Open Failed!", "", "second message"}),
            capture.messages());
}

TEST(DebugOutputTest, ClearingTheHookRestoresTheChannel) {
  Collected first;
  Collected second;
  platform::SetDebugOutputHook(&Collect, &first);
  platform::DebugOutput("to the first");
  platform::SetDebugOutputHook(&Collect, &second);
  platform::DebugOutput("to the second");
  platform::SetDebugOutputHook(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  platform::DebugOutput("to the channel");
  const std::string standardError = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::vector<std::string>{"to the first"}, first.messages);
  EXPECT_EQ(std::vector<std::string>{"to the second"}, second.messages);
#ifndef _WIN32
  EXPECT_EQ("to the channel\n", standardError);
#endif
}

TEST(DebugOutputTest, WithoutAHookEachMessageIsOneLineOnStandardError) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the messages go to OutputDebugStringA, not to standard error";
#else
  ::testing::internal::CaptureStderr();
  platform::DebugOutput("AddPkgFile_Tool Failed");
  platform::DebugOutput("DelPkgFile_Tool Failed!");
  EXPECT_EQ("AddPkgFile_Tool Failed\nDelPkgFile_Tool Failed!\n",
            ::testing::internal::GetCapturedStderr());
#endif
}

TEST(DebugOutputTest, NothingReachesStandardErrorWhileHooked) {
  ::testing::internal::CaptureStderr();
  {
    DebugCapture capture;
    platform::DebugOutput("hooked");
    EXPECT_EQ(std::vector<std::string>{"hooked"}, capture.messages());
  }
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

}  // namespace
