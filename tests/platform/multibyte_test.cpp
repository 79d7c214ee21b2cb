// Stepping over characters of the current multibyte encoding.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/platform.h"

using namespace respack;

namespace {

// Offsets at which NextChar stops, walking from the start to the terminating zero.
std::vector<size_t> ForwardSteps(const char* text) {
  std::vector<size_t> offsets;
  const char* p = text;
  for (size_t guard = 0; *p != '\0' && guard < 100; ++guard) {
    const char* next = platform::NextChar(p);
    if (next <= p) break;  // a step that does not advance ends the walk
    p = next;
    offsets.push_back(size_t(p - text));
  }
  return offsets;
}

// Offsets at which PreviousChar stops, walking from the terminating zero back to the start.
std::vector<size_t> BackwardSteps(const char* text, size_t length) {
  std::vector<size_t> offsets;
  const char* p = text + length;
  for (size_t guard = 0; p != text && guard < 100; ++guard) {
    const char* previous = platform::PreviousChar(text, p);
    if (previous >= p) break;
    p = previous;
    offsets.push_back(size_t(p - text));
  }
  return offsets;
}

// Switches the character type category of the locale for one test and restores it.
class ScopedCharacterLocale {
 public:
  ScopedCharacterLocale() : saved_(std::setlocale(LC_CTYPE, nullptr)) {}
  ~ScopedCharacterLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  bool Set(const char* name) { return std::setlocale(LC_CTYPE, name) != nullptr; }

 private:
  std::string saved_;
};

TEST(MultibyteTest, AsciiStepsOneByteAndStopsAtBothEnds) {
  const char text[] = "ab\\c";
  EXPECT_EQ((std::vector<size_t>{1, 2, 3, 4}), ForwardSteps(text));
  EXPECT_EQ((std::vector<size_t>{3, 2, 1, 0}), BackwardSteps(text, 4));
  EXPECT_EQ(text + 4, platform::NextChar(text + 4));    // at the terminator: stays
  EXPECT_EQ(text, platform::PreviousChar(text, text));  // at the start: stays
  const char empty[] = "";
  EXPECT_EQ(empty, platform::NextChar(empty));
}

TEST(MultibyteTest, TheCLocaleStepsEveryByte) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows steps by its ANSI code page, not by the C library's locale";
#else
  ScopedCharacterLocale locale;
  ASSERT_TRUE(locale.Set("C"));
  const char text[] = "a\xC3\xA9\x80\xFF";
  EXPECT_EQ((std::vector<size_t>{1, 2, 3, 4, 5}), ForwardSteps(text));
  EXPECT_EQ((std::vector<size_t>{4, 3, 2, 1, 0}), BackwardSteps(text, 5));
#endif
}

TEST(MultibyteTest, AUtf8LocaleStepsWholeCharacters) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows steps by its ANSI code page, not by the C library's locale";
#else
  ScopedCharacterLocale locale;
  if (!locale.Set("C.UTF-8") && !locale.Set("C.utf8") && !locale.Set("en_US.UTF-8")) {
    GTEST_SKIP() << "no UTF-8 locale is installed";
  }
  // a, e acute (2 bytes), euro sign (3 bytes), an emoji (4 bytes), z.
  const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  EXPECT_EQ((std::vector<size_t>{1, 3, 6, 10, 11}), ForwardSteps(text));
  EXPECT_EQ((std::vector<size_t>{10, 6, 3, 1, 0}), BackwardSteps(text, 11));
  // From inside a character, the step back lands on that character's first byte.
  EXPECT_EQ(text + 3, platform::PreviousChar(text, text + 4));
  EXPECT_EQ(text + 3, platform::PreviousChar(text, text + 5));

  // Bytes that start no valid character are one character each, and a sequence cut off by the
  // terminator never steps past it.
  const char broken[] = "\x80x\xE2\x82";
  EXPECT_EQ((std::vector<size_t>{1, 2, 3, 4}), ForwardSteps(broken));
  EXPECT_EQ((std::vector<size_t>{3, 2, 1, 0}), BackwardSteps(broken, 4));
#endif
}

}  // namespace
