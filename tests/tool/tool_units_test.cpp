// Parts of the tool tested as units: the progress line's throttle (with a clock the test moves)
// and the matching of entry names against patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/name_pattern.h"
#include "progress.h"

using namespace respack;
using namespace respack::tool;

namespace {

using Clock = CProgressLine::Clock;
using std::chrono::milliseconds;

class ProgressLineTest : public ::testing::Test {
 protected:
  ProgressLineTest()
      : line_(
            true, [this] { return now_; },
            [this](const std::string& text) { written_.push_back(text); }) {}

  // How many times the line was drawn (writes that are not clears).
  size_t Draws() const {
    size_t draws = 0;
    for (const std::string& text : written_) {
      if (text.find_first_not_of("\r ") != std::string::npos) ++draws;
    }
    return draws;
  }

  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
  std::vector<std::string> written_;
  CProgressLine line_;
};

TEST_F(ProgressLineTest, StaysQuietAtTheStartOfARun) {
  line_.Update("a");
  now_ += CProgressLine::kQuietStart - milliseconds(1);
  line_.Update("b");
  EXPECT_EQ(0u, Draws());
  now_ += milliseconds(1);
  line_.Update("c");
  ASSERT_EQ(1u, Draws());
  EXPECT_EQ("\rc", written_.back());
}

TEST_F(ProgressLineTest, ClearingDoesNotRestartTheInterval) {
  now_ += CProgressLine::kQuietStart;
  line_.Update("first");
  ASSERT_EQ(1u, Draws());
  // A file line every millisecond: each clears the line and offers it again.
  for (int i = 0; i < 250; ++i) {
    now_ += milliseconds(1);
    line_.Clear();
    line_.Update("file " + std::to_string(i));
  }
  // 250 ms: drawn at 100 and 200 ms after the first, not 250 times.
  EXPECT_EQ(3u, Draws());
}

TEST_F(ProgressLineTest, UpdatesWithinTheIntervalAreDroppedAndAShorterTextBlanksTheRest) {
  now_ += CProgressLine::kQuietStart;
  line_.Update("long text");
  now_ += CProgressLine::kRedrawInterval - milliseconds(1);
  line_.Update("dropped");
  EXPECT_EQ(1u, Draws());
  now_ += milliseconds(1);
  line_.Update("short");
  ASSERT_EQ(2u, Draws());
  EXPECT_EQ("\rshort    ", written_.back());
  line_.Clear();
  EXPECT_EQ("\r     \r", written_.back());
  line_.Clear();  // nothing on the screen: nothing written
  EXPECT_EQ(3u, written_.size());
}

TEST(ProgressLineDisabledTest, WritesNothing) {
  Clock::time_point now;
  size_t writes = 0;
  CProgressLine line(
      false, [&now] { return now; }, [&writes](const std::string&) { ++writes; });
  for (int i = 0; i < 10; ++i) {
    now += std::chrono::seconds(1);
    line.Update("x");
    line.Clear();
  }
  EXPECT_EQ(0u, writes);
}

TEST(ProgressTextTest, ShowsFilesBytesAndPercent) {
  EXPECT_EQ("12 of 40 files, 3.0 of 10.0 MiB (30%)", DescribeProgress(12, 40, 3u << 20, 10u << 20));
  EXPECT_EQ("0 of 3 files, 0.0 of 0.0 MiB (0%)", DescribeProgress(0, 3, 0, 0));
  EXPECT_EQ("3 of 3 files, 0.0 of 0.0 MiB (100%)", DescribeProgress(3, 3, 0, 0));
  // A file that grew while it was packed does not take the share past 100%.
  EXPECT_EQ("2 of 2 files, 2.0 of 1.0 MiB (100%)", DescribeProgress(2, 2, 2u << 20, 1u << 20));
}

TEST(NamePatternTest, MatchesAsTheLibraryMatchesNames) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"sprites\\*.img", "sprites\\a.img", true},
      {"sprites\\*.img", "SPRITES/A.IMG", true},
      {"SPRITES/*.IMG", "sprites\\a.img", true},
      {"sprites\\*.img", "sprites\\deep\\a.img", true},  // '*' crosses separators
      {"sprites\\*.img", "sprites\\a.img.bak", false},
      {"sprites\\*.img", "other\\a.img", false},
      {"*", "", true},
      {"*", "anything\\at/all", true},
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"a?c", "a/c", true},
      {"a?c", "abbc", false},
      {"*a*b*c*", "xxaxxbxxcxx", true},
      {"*a*b*c*", "xxcxxbxxaxx", false},
      {"*.txt", "notes.TXT", true},
      {"plain", "PLAIN", true},
      {"plain", "plainer", false},
      {"", "", true},
      {"", "a", false},
      // Only A-Z are folded: bytes of 128 and above match only themselves.
      {"\xc3\x84", "\xc3\xa4", false},
      {"**a", "a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, MatchesNamePattern(c.pattern, c.name)) << c.pattern << " ~ " << c.name;
  }
  EXPECT_TRUE(IsNamePattern("a*"));
  EXPECT_TRUE(IsNamePattern("a?"));
  EXPECT_FALSE(IsNamePattern("a\\b/c.txt"));
}

TEST(NamePatternTest, LongRunsOfStarsStayFast) {
  // Backtracking on every '*' would take exponential time here.
  const std::string pattern = std::string(30, '*') + std::string(30, 'a') + "b";
  EXPECT_FALSE(MatchesNamePattern(pattern, std::string(200, 'a')));
}

TEST(NamePatternTest, ChoosesEachEntryOnceInDirectoryOrderAndNamesUnmatchedPatterns) {
  std::vector<DirectoryEntry> entries(4);
  entries[0].name = "a\\x.img";
  entries[1].name = "b\\y.txt";
  entries[2].name = "a\\z.txt";
  entries[3].name = "c.img";
  std::vector<std::string> unmatched;
  EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3}), ChooseEntries(entries, {}, unmatched));
  EXPECT_TRUE(unmatched.empty());
  EXPECT_EQ((std::vector<size_t>{0, 2, 3}),
            ChooseEntries(entries, {"*.img", "A/*", "none*", "q"}, unmatched));
  EXPECT_EQ((std::vector<std::string>{"none*", "q"}), unmatched);
}

}  // namespace
