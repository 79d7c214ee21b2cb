#include "util/char_offsets.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/platform.h"

using namespace respack;

namespace {

// The system's code page, as the library's own code steps through it.
const CharSteps kCodePage = {&platform::PreviousChar, &platform::NextChar};

// A code page whose characters are all two bytes long (a last odd byte stands alone), so that the
// offsets can only come from the steps passed in.
const char* NextOfTwo(const char* current) {
  if (current[0] == '\0') return current;
  return current + (current[1] == '\0' ? 1 : 2);
}
const char* PreviousOfTwo(const char* start, const char* current) {
  const char* previous = start;
  for (const char* p = start; p < current; p = NextOfTwo(p)) previous = p;
  return previous;
}
const CharSteps kTwoByteCodePage = {&PreviousOfTwo, &NextOfTwo};

struct StepCase {
  int32_t offset;
  int32_t previous;
  int32_t next;
};

// Checks both steps from each case's offset in `text` under `steps`.
template <size_t kCount>
void ExpectSteps(const CharSteps& steps, const char* text, const StepCase (&cases)[kCount]) {
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(c.previous, PrevCharOffset(steps, text, c.offset));
    EXPECT_EQ(c.next, NextCharOffset(steps, text, c.offset));
  }
}

TEST(CharOffsetsTest, SingleByteTextStepsByOneWithinItsEnds) {
  const char* text = "abc";
  const StepCase cases[] = {
      {0, 0, 1},  {1, 0, 2}, {2, 1, 3}, {3, 2, 3},  // at the terminator the next offset stays
      {-4, 0, 1},                                   // before the start counts as the start
      {50, 2, 3},  // beyond the terminator counts as the terminator
  };
  ExpectSteps(kCodePage, text, cases);
  EXPECT_EQ(0, PrevCharOffset(kCodePage, "", 0));
  EXPECT_EQ(0, NextCharOffset(kCodePage, "", 0));
  EXPECT_EQ(0, PrevCharOffset(kCodePage, nullptr, 3));
  EXPECT_EQ(0, NextCharOffset(kCodePage, nullptr, 3));
}

// Restores the character-type locale when the test ends.
class ScopedCharacterLocale {
 public:
  ScopedCharacterLocale() : saved_(std::setlocale(LC_CTYPE, nullptr)) {}
  ~ScopedCharacterLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

// The offsets are the steps' own, with the offset moved into the text first.
TEST(CharOffsetsTest, StepsAreTheCodePagesPassedIn) {
  const char* text = "abcde";
  const StepCase cases[] = {
      {0, 0, 2},  {2, 0, 4}, {4, 2, 5}, {5, 4, 5},  // "ab", "cd", then "e" alone
      {-1, 0, 2},                                   // before the start counts as the start
      {9, 4, 5},  // beyond the terminator counts as the terminator
  };
  ExpectSteps(kTwoByteCodePage, text, cases);
}

TEST(CharOffsetsTest, MultiByteCharactersAreSteppedOverWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows steps by its ANSI code page, which a test cannot switch";
#else
  ScopedCharacterLocale restore;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  const char* text = "a\xC3\xA9z";  // 'a', U+00E9 in two bytes, 'z'
  const StepCase cases[] = {{0, 0, 1}, {1, 0, 3}, {3, 1, 4}, {4, 3, 4}};
  ExpectSteps(kCodePage, text, cases);
#endif
}

}  // namespace
