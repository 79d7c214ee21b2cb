// create and add run in-process with each open, seek, read and folder-search step failed in turn:
// the n-th one, for every n until the command meets no fault. A command that meets one fails,
// says why with the system's reason where the system gave one, and leaves the package byte for
// byte as it was.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "platform/platform.h"
#include "report.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;
using namespace respack::tool;

using platform::FileOperation;
using testing_support::FailEachStep;
using testing_support::FaultFileSystem;
using testing_support::OperationName;
using testing_support::ReadFile;
using testing_support::ScopedCurrentDirectory;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// No command needs more tries than this; a loop that reaches it has lost its way.
constexpr int kMostTries = 1000;

struct ReadCommand {
  const char* name;
  CommandFunction run;
  std::vector<std::string> operands;
};

const ReadCommand kCommands[] = {
    {"Create", RunCreate, {"p.pkg", "next"}},
    {"Add", RunAdd, {"p.pkg", "next"}},
};

class ToolReadFaultTest : public ::testing::TestWithParam<std::tuple<ReadCommand, FileOperation>> {
 protected:
  ToolReadFaultTest() : here_(dir_.path()) {
    SetVerbosity(Verbosity::kQuiet);
    WriteFile("src/a.txt", std::string(3000, 'a'));
    WriteFile("next/x.txt", std::string(4000, 'x'));
    WriteFile("next/deeper/y.txt", "y");
    EXPECT_EQ(0, Run({"p.pkg", "src"}, RunCreate, nullptr));
    old_ = ReadFile("p.pkg");
  }
  ~ToolReadFaultTest() override { SetVerbosity(Verbosity::kNormal); }

  int Run(const std::vector<std::string>& operands, CommandFunction run,
          platform::FileSystem* system) {
    CommandOptions options;
    options.jobs = 1;
    options.fileSystem = system;
    ::testing::internal::CaptureStderr();
    const int exitCode = run(operands, options);
    errors_ = ::testing::internal::GetCapturedStderr();
    return exitCode;
  }

  TempDir dir_;
  ScopedCurrentDirectory here_;
  std::string old_;
  std::string errors_;
};

TEST_P(ToolReadFaultTest, AFailedStepFailsTheCommandAndKeepsThePackage) {
  const ReadCommand& command = std::get<0>(GetParam());
  const FileOperation operation = std::get<1>(GetParam());
  // What the system says of the injected failure, which the message must carry.
  const std::string reason =
      platform::ErrorNumberText(testing_support::InjectedFault(operation, "").osError());
  const int steps = FailEachStep(operation, kMostTries, [&](FaultFileSystem& system) {
    const int exitCode = Run(command.operands, command.run, &system);
    if (!system.Fired()) {
      EXPECT_EQ(0, exitCode) << errors_;
      EXPECT_NE(old_, ReadFile("p.pkg"));
      return;
    }
    EXPECT_EQ(1, exitCode) << errors_;
    EXPECT_EQ(old_, ReadFile("p.pkg"));
    // A folder search that breaks off gives no system error; everything else does.
    if (operation != FileOperation::kList) {
      EXPECT_NE(std::string::npos, errors_.find(reason)) << errors_;
    }
  });
  EXPECT_GT(steps, 0) << "the command never made a " << OperationName(operation);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, ToolReadFaultTest,
    ::testing::Combine(::testing::ValuesIn(kCommands),
                       ::testing::Values(FileOperation::kOpen, FileOperation::kSeek,
                                         FileOperation::kRead, FileOperation::kList)),
    [](const ::testing::TestParamInfo<std::tuple<ReadCommand, FileOperation>>& param) {
      return std::string(std::get<0>(param.param).name) + OperationName(std::get<1>(param.param));
    });

}  // namespace
