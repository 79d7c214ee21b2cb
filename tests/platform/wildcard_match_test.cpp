// The wildcard rule of folder searches on its own, away from any folder: the cases where a matcher
// that backtracks wrongly, or lets a '?' match nothing, goes astray.
#include <gtest/gtest.h>

#include <vector>

#include "platform/wildcard_match.h"

using respack::platform::MatchesWildcard;

namespace {

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(WildcardMatchTest, StarsAndQuestionMarksAsOnWindows) {
  const std::vector<WildcardCase> cases = {
      {"*.*", "noext", true},  // every name, dot or none
      {"*.*", "", true},       //
      {"*", "", true},         // a star may stand for nothing
      {"*", "anything.at.all", true},
      {"?", "", false},  // a question mark stands for exactly one byte
      {"?", "ab", false},
      {"f?le.txt", "file.txt", true},
      {"f?le.txt", "fiile.txt", false},
      {"*.txt", "file.txt", true},
      {"*.txt", "file.txx", false},
      {"*.txt", "a.txt.bak", false},  // the pattern must reach the name's end
      {"a*b*c", "aXbYbZc", true},     // the second star backtracks past a false start
      {"a*bc", "abcbc", true},
      {"a*bc", "abcbd", false},
      {"**x", "yyx", true},  // stars in a row are one star
      {"x**", "x", true},
      {"*?", "", false},
      {"*?", "q", true},
      {"FILE.TXT", "file.txt", false},  // case counts: the file system says what equals what
      {"exact", "exact", true},
      {"exact", "exactly", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const WildcardCase& c : cases) {
    EXPECT_EQ(c.matches, MatchesWildcard(c.pattern, c.name))
        << "\"" << c.pattern << "\" against \"" << c.name << "\"";
  }
}

}  // namespace
