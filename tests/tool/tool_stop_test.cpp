// Commands that change a package, run in-process and stopped at every point where a dying process
// could stop them: at each write, each flush and sync, and at the move into place, every file
// operation from then on fails, as if the process had died there (nothing more reaches the disk,
// not even the removal of the temporary file). Afterwards the package must be the old one or the
// new one, byte for byte, mount, and serve every entry's old or new content; and a later `create`
// of the folder must leave out the temporary file the stop left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "package/mapped_package.h"
#include "platform/file_replacement.h"
#include "report.h"
#include "support/fault_file_system.h"
#include "support/tool_testing.h"

using namespace respack;
using namespace respack::tool;

namespace fs = std::filesystem;
using platform::FileOperation;
using namespace tool_testing;
using testing_support::StoppingFileSystem;

namespace {

struct StopCommand {
  const char* name;
  CommandFunction run;
  std::vector<std::string> operands;
  const char* entryName;  // add --as NAME; null for none
};

const StopCommand kCommands[] = {
    {"Create", RunCreate, {"pkg/p.pkg", "next"}, nullptr},
    {"AddNew", RunAdd, {"pkg/p.pkg", "extra.txt"}, "extra\\new.txt"},
    {"Replace", RunAdd, {"pkg/p.pkg", "extra.txt"}, "SRC/B.TXT"},
    {"Delete", RunDelete, {"pkg/p.pkg", "src\\a.txt"}, nullptr},
    {"Compact", RunCompact, {"pkg/p.pkg"}, nullptr},
    // src\c.txt was replaced: update packs it again and copies the other entries as they are.
    {"Update", RunUpdate, {"pkg/p.pkg", "src"}, nullptr},
};

// Where the process stops: at the n-th operation of this kind, for every n. (A copy is the copy
// of the package an edit starts from.)
const FileOperation kStops[] = {FileOperation::kWrite, FileOperation::kFlush, FileOperation::kSync,
                                FileOperation::kRename, FileOperation::kCopy};

// Text of a given length that compresses somewhat.
std::string Text(size_t length, char seed) {
  std::string text;
  while (text.size() < length) text += std::string("tile ") + seed + " frame " + char(seed + 1);
  text.resize(length);
  return text;
}

// Every entry's name and content; empty when the package does not mount.
std::map<std::string, std::string> Contents(const std::string& path, int* unreadable) {
  std::map<std::string, std::string> contents;
  CMappedPackage reader;
  if (!reader.Open(path.c_str())) return contents;
  CEntryInflater inflater;
  DirectoryEntry entry;
  for (bool found = reader.FirstEntry(entry); found; found = reader.NextEntry(entry)) {
    std::string content(entry.size, '\0');
    if (!reader.ReadEntry(inflater, entry.size == 0 ? nullptr : &content[0], entry.size,
                          entry.offset, entry.packedSize)) {
      ++*unreadable;
    }
    contents[entry.name] = content;
  }
  return contents;
}

class ToolStopTest
    : public InScratchFolder<::testing::TestWithParam<std::tuple<StopCommand, FileOperation>>> {
 protected:
  ToolStopTest() {
    SetVerbosity(Verbosity::kQuiet);
    WriteFile("src/a.txt", Text(3000, 'a'));
    WriteFile("src/b.txt", Text(5000, 'b'));
    WriteFile("src/c.txt", Text(700, 'c'));
    WriteFile("next/x.txt", Text(4000, 'x'));
    WriteFile("next/y.txt", Text(900, 'y'));
    WriteFile("extra.txt", Text(2500, 'e'));
    fs::create_directories("pkg");
    EXPECT_EQ(0, Run(RunCreate, {"pkg/p.pkg", "src"}, nullptr));
    // Dead space for compact to reclaim: one entry replaced.
    EXPECT_EQ(0, Run(RunAdd, {"pkg/p.pkg", "extra.txt"}, nullptr, "src\\c.txt"));
    oldBytes_ = ReadFile("pkg/p.pkg");
    WriteFile("old.pkg", oldBytes_);
    int unreadable = 0;
    oldContents_ = Contents("pkg/p.pkg", &unreadable);

    const StopCommand& command = std::get<0>(GetParam());
    EXPECT_EQ(0, Run(command.run, command.operands, nullptr, command.entryName)) << errors_;
    newBytes_ = ReadFile("pkg/p.pkg");
    newContents_ = Contents("pkg/p.pkg", &unreadable);
    EXPECT_NE(oldBytes_, newBytes_);
    EXPECT_EQ(0, unreadable);
    Restore();
  }
  ~ToolStopTest() override { SetVerbosity(Verbosity::kNormal); }

  // Runs a command in-process through `system` (the process's when null), one thread at a time;
  // what it reports goes to errors_.
  int Run(CommandFunction run, const std::vector<std::string>& operands,
          platform::FileSystem* system, const char* entryName = nullptr) {
    CommandOptions options;
    options.jobs = 1;
    options.fileSystem = system;
    if (entryName != nullptr) options.entryName = entryName;
    ::testing::internal::CaptureStderr();
    const int exitCode = run(operands, options);
    errors_ = ::testing::internal::GetCapturedStderr();
    return exitCode;
  }

  void Restore() {
    fs::remove_all("pkg");
    fs::create_directories("pkg");
    fs::copy_file("old.pkg", "pkg/p.pkg");
  }

  // The temporary files left in the package's folder.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const fs::directory_entry& item : fs::directory_iterator("pkg")) {
      const std::string name = item.path().filename().string();
      if (name != "p.pkg") names.push_back(name);
    }
    return names;
  }

  // The package is the old or the new one, mounts, and serves each entry's old or new content.
  void ExpectOldOrNew(const std::string& when) {
    const std::string bytes = ReadFile("pkg/p.pkg");
    EXPECT_TRUE(bytes == oldBytes_ || bytes == newBytes_)
        << when << ": the package is neither the old nor the new one (" << bytes.size()
        << " bytes; old " << oldBytes_.size() << ", new " << newBytes_.size() << ")";
    int unreadable = 0;
    const std::map<std::string, std::string> contents = Contents("pkg/p.pkg", &unreadable);
    EXPECT_FALSE(contents.empty()) << when << ": the package does not mount";
    EXPECT_EQ(0, unreadable) << when;
    for (const auto& entry : contents) {
      const auto old = oldContents_.find(entry.first);
      const auto now = newContents_.find(entry.first);
      EXPECT_TRUE((old != oldContents_.end() && old->second == entry.second) ||
                  (now != newContents_.end() && now->second == entry.second))
          << when << ": entry " << entry.first << " holds neither its old nor its new content";
    }
  }

  // A later create of the package's folder packs the package and nothing the stop left behind.
  void ExpectCreateLeavesOutLeftovers(const std::string& when) {
    ASSERT_EQ(0, Run(RunCreate, {"check.pkg", "pkg"}, nullptr)) << when << ": " << errors_;
    int unreadable = 0;
    const std::map<std::string, std::string> contents = Contents("check.pkg", &unreadable);
    ASSERT_EQ(1u, contents.size()) << when;
    EXPECT_EQ("pkg\\p.pkg", contents.begin()->first) << when;
    fs::remove("check.pkg");
  }

  std::string errors_;
  std::string oldBytes_;
  std::string newBytes_;
  std::map<std::string, std::string> oldContents_;
  std::map<std::string, std::string> newContents_;
};

TEST_P(ToolStopTest, AStopAtAnyPointLeavesTheOldOrTheNewPackage) {
  const StopCommand& command = std::get<0>(GetParam());
  const FileOperation kind = std::get<1>(GetParam());
  // Far more operations than any of these commands makes on packages this small.
  constexpr int kMostPoints = 2000;
  int points = 0;
  int leftBehind = 0;
  for (int n = 1; n <= kMostPoints; ++n) {
    StoppingFileSystem system(kind, n);
    const int exitCode = Run(command.run, command.operands, &system, command.entryName);
    const std::string when =
        std::string("stopped at ") + testing_support::OperationName(kind) + " " + std::to_string(n);
    if (!system.Stopped()) {
      // The command ran to completion without reaching the n-th operation.
      EXPECT_EQ(0, exitCode) << when << ": " << errors_;
      EXPECT_EQ(newBytes_, ReadFile("pkg/p.pkg")) << when;
      EXPECT_TRUE(Leftovers().empty()) << when;
      break;
    }
    ++points;
    // A command whose files stopped being written cannot have succeeded, and says why.
    EXPECT_NE(0, exitCode) << when;
    EXPECT_FALSE(errors_.empty()) << when;
    ExpectOldOrNew(when);
    const std::vector<std::string> leftovers = Leftovers();
    for (const std::string& name : leftovers) {
      EXPECT_TRUE(platform::IsTemporaryFileName(name.c_str())) << when << ": left " << name;
    }
    if (!leftovers.empty()) {
      ++leftBehind;
      ExpectCreateLeavesOutLeftovers(when);
    }
    Restore();
    ASSERT_LT(n, kMostPoints) << "the command never ran to completion";
  }
  std::printf("%s stopped at %d %s points; %d left a temporary file\n", command.name, points,
              testing_support::OperationName(kind), leftBehind);
  // Every one of these commands writes, syncs and moves its package into place (not every one
  // flushes a stream or copies); a stop at any write leaves the temporary file it was writing.
  if (kind != FileOperation::kFlush && kind != FileOperation::kCopy) {
    EXPECT_GT(points, 0);
  }
  if (kind == FileOperation::kWrite) {
    EXPECT_EQ(points, leftBehind);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolStopTest,
    ::testing::Combine(::testing::ValuesIn(kCommands), ::testing::ValuesIn(kStops)),
    [](const ::testing::TestParamInfo<std::tuple<StopCommand, FileOperation>>& param) {
      return std::string(std::get<0>(param.param).name) + "_" +
             testing_support::OperationName(std::get<1>(param.param));
    });

}  // namespace
