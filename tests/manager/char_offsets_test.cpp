#include "manager/char_offsets.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace respack;

namespace {

struct StepCase {
  int32_t offset;
  int32_t previous;
  int32_t next;
};

TEST(CharOffsetsTest, SingleByteTextStepsByOneWithinItsEnds) {
  const char* text = "abc";
  const StepCase cases[] = {
      {0, 0, 1},  {1, 0, 2}, {2, 1, 3}, {3, 2, 3},  // at the terminator the next offset stays
      {-4, 0, 1},                                   // before the start counts as the start
      {50, 2, 3},  // beyond the terminator counts as the terminator
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(c.previous, PrevCharOffset(text, c.offset));
    EXPECT_EQ(c.next, NextCharOffset(text, c.offset));
  }
  EXPECT_EQ(0, PrevCharOffset("", 0));
  EXPECT_EQ(0, NextCharOffset("", 0));
  EXPECT_EQ(0, PrevCharOffset(nullptr, 3));
  EXPECT_EQ(0, NextCharOffset(nullptr, 3));
}

// Restores the character-type locale when the test ends.
class ScopedCharacterLocale {
 public:
  ScopedCharacterLocale() : saved_(std::setlocale(LC_CTYPE, nullptr)) {}
  ~ScopedCharacterLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(CharOffsetsTest, MultiByteCharactersAreSteppedOverWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows steps by its ANSI code page, which a test cannot switch";
#else
  ScopedCharacterLocale restore;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  const char* text = "a\xC3\xA9z";  // 'a', U+00E9 in two bytes, 'z'
  const StepCase cases[] = {{0, 0, 1}, {1, 0, 3}, {3, 1, 4}, {4, 3, 4}};
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(c.previous, PrevCharOffset(text, c.offset));
    EXPECT_EQ(c.next, NextCharOffset(text, c.offset));
  }
#endif
}

}  // namespace
