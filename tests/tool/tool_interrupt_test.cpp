// Commands that change a package, stopped part way: killed at random moments, or cut short by a
// file-size limit. Afterwards the package must be the old one or the new one, byte for byte, and
// mount with every entry inflating.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "package/mapped_package.h"
#include "support/testing_support.h"
#include "support/tool_testing.h"

using namespace respack;

namespace fs = std::filesystem;
using namespace tool_testing;

namespace {

// Text that compresses to about a third, so that packing takes a while but not too long.
std::string Text(size_t length, uint32_t seed) {
  static const char* const kWords[] = {"sprite ", "frame ", "tile ", "palette ", "layer ",
                                       "0x3f ",   "alpha ", "map\n", "grass ",   "stone "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < length) {
    text += kWords[random() % 10];
    text += char('a' + random() % 26);
  }
  text.resize(length);
  return text;
}

struct Operation {
  const char* name;
  std::vector<std::string> arguments;
};

// A package of a few MB made from `src`, and a second tree `next` for a rebuild.
class ToolInterruptTest : public InScratchFolder<::testing::TestWithParam<Operation>> {
 protected:
  ToolInterruptTest() {
    for (uint32_t i = 0; i < 24; ++i) {
      WriteFile("src/f" + std::to_string(100 + i) + ".txt", Text(150000, i));
      WriteFile("next/g" + std::to_string(100 + i) + ".txt", Text(140000, i + 1000));
    }
    WriteFile("big.txt", Text(1500000, 77));
    EXPECT_EQ(0, RunTool({"create", "p.pkg", "src"}).exitCode);
    // Dead space for compact to reclaim: one entry replaced.
    EXPECT_EQ(0, RunTool({"add", "p.pkg", "big.txt", "--as", "src\\f105.txt"}).exitCode);
    oldBytes_ = ReadFile("p.pkg");
    WriteFile("old.pkg", oldBytes_);

    // The result of the whole command, and how long it takes.
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = RunTool(GetParam().arguments);
    duration_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(0, run.exitCode) << run.err;
    newBytes_ = ReadFile("p.pkg");
    EXPECT_FALSE(oldBytes_ == newBytes_);
  }

  void Restore() {
    fs::remove("p.pkg");
    fs::copy_file("old.pkg", "p.pkg");
  }

  // The package is the old or the new one, mounts, and every entry inflates to its size.
  void ExpectOldOrNew(const std::string& when) {
    const std::string bytes = ReadFile("p.pkg");
    EXPECT_TRUE(bytes == oldBytes_ || bytes == newBytes_)
        << when << ": the package is neither the old nor the new one (" << bytes.size()
        << " bytes; old " << oldBytes_.size() << ", new " << newBytes_.size() << ")";
    CMappedPackage reader;
    ASSERT_TRUE(reader.Open("p.pkg")) << when;
    CEntryInflater inflater;
    DirectoryEntry entry;
    int32_t count = 0;
    for (bool found = reader.FirstEntry(entry); found; found = reader.NextEntry(entry), ++count) {
      std::string content(entry.size, '\0');
      EXPECT_EQ(StatusCode::kOk,
                reader.ReadEntry(inflater, &content[0], entry.size, entry.offset, entry.packedSize)
                    .code())
          << when << ": " << entry.name;
    }
    EXPECT_EQ(reader.Header().entryCount, count) << when;
  }

  // Temporary files a kill left behind are the tool's own, recognisable ones; they are removed so
  // that they do not pile up.
  void RemoveLeftovers() {
    for (const fs::directory_entry& item : fs::directory_iterator(".")) {
      const std::string name = item.path().filename().string();
      if (name.rfind(".~respack-", 0) == 0) fs::remove(item.path());
    }
  }

  std::string oldBytes_;
  std::string newBytes_;
  double duration_ = 0;
};

TEST_P(ToolInterruptTest, AKillAtAnyMomentLeavesTheOldOrTheNewPackage) {
#if defined(_WIN32)
  GTEST_SKIP() << "the kills are sent with POSIX timeout(1), which wine does not offer";
#else
  std::mt19937 random(12345);
  constexpr int kKills = 20;
  int killed = 0;
  for (int i = 0; i < kKills; ++i) {
    Restore();
    // From at once to the time the whole command took.
    const double delay = duration_ * double(random() % 1000) / 1000.0;
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.3f", delay);
    const ToolRun run = RunToolUnder({"timeout", "-s", "KILL", seconds}, GetParam().arguments);
    if (run.exitCode != 0) ++killed;
    ExpectOldOrNew(std::string("killed after ") + seconds + " s");
    RemoveLeftovers();
  }
  // Runs must really have been cut short, or the test shows nothing. (Timing on a busy machine
  // varies, so not every delay lands inside the command.)
  EXPECT_GE(killed, kKills / 4);
#endif
}

TEST_P(ToolInterruptTest, AFileSizeLimitLeavesTheOldOrTheNewPackage) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no file-size limit for a process";
#else
  const double kShares[] = {0.0, 0.1, 0.5, 0.9, 0.99, 1.01, 1.5};
  for (const double share : kShares) {
    Restore();
    const auto limit = static_cast<unsigned long>(double(newBytes_.size()) * share);
    ASSERT_TRUE(platform::LimitFileSize(limit));
    const ToolRun run = RunTool(GetParam().arguments);
    platform::RemoveFileSizeLimit();
    const std::string when = "limit " + std::to_string(limit);
    ExpectOldOrNew(when);
    if (run.exitCode == 0) {
      EXPECT_TRUE(newBytes_ == ReadFile("p.pkg")) << when << ": reported success";
    } else {
      EXPECT_TRUE(oldBytes_ == ReadFile("p.pkg")) << when << ": reported failure: " << run.err;
      // An edit works on a copy of the old package, so it needs room for the larger of the two.
      EXPECT_LT(limit, std::max(oldBytes_.size(), newBytes_.size())) << when << run.err;
    }
    // A limit the whole result does not fit under must fail the command.
    if (limit < newBytes_.size() / 2) {
      EXPECT_NE(0, run.exitCode) << when;
    }
    for (const fs::directory_entry& item : fs::directory_iterator(".")) {
      EXPECT_NE(0u, item.path().filename().string().rfind(".~respack-", 0))
          << when << ": a failed command left " << item.path();
    }
  }
#endif
}

const Operation kOperations[] = {
    {"Create", {"create", "-j", "2", "p.pkg", "next"}},
    {"AddNew", {"add", "p.pkg", "big.txt", "--as", "extra\\big.txt"}},
    {"Replace", {"add", "p.pkg", "big.txt", "--as", "SRC/F100.TXT"}},
    {"DeleteFirst", {"delete", "p.pkg", "src\\f100.txt"}},
    {"Compact", {"compact", "p.pkg"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, ToolInterruptTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
