/*
 * Tests the path helpers, which find a path's extension and file-name part as pointers into the
 * path, as an offset, or as copies, plus CopyRange for any span of text. One table, kPathCases,
 * drives both the pointer test and the copy test, so the copies must agree with the pointers.
 * Bounded copies take the destination's size including the terminator and return -1 when the text
 * does not fit. Buffers are filled with 'x' first, so a byte that is still 'x' was never written.
 */
#include "util/path_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace respack;

namespace {

// nameOffset is namePart's distance from the start of path, e.g. 8 for "D:\\Game\\data.pkg".
struct PathCase {
  const char* path;
  const char* extension;  // what GetFileExtension points at
  const char* namePart;   // what GetFileNamePart points at
  int32_t nameOffset;
};

// The rules these rows fix: the extension follows the last dot anywhere in the path, even a dot in
// a folder, and is empty when there is none; the name part follows the last '/' or '\\'; a
// trailing separator gives an empty name at the terminator; a leading dot begins an extension.
const PathCase kPathCases[] = {
    {"archive.tar.gz", "gz", "archive.tar.gz", 0},
    {"readme", "", "readme", 0},
    {"name.", "", "name.", 0},
    {"data.old\\readme", "old\\readme", "readme", 9},  // a dot in a folder counts
    {"a/b\\c.txt", "txt", "c.txt", 4},
    {"c.txt", "txt", "c.txt", 0},
    {"dir\\", "", "", 4},
    {"dir/", "", "", 4},
    {"D:\\Game\\data.pkg", "pkg", "data.pkg", 8},
    {"\\", "", "", 1},
    {".hidden", "hidden", ".hidden", 0},
    {"", "", "", 0},
};

TEST(PathHelpersTest, PointersAndOffsetsIntoThePath) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.path);
    const size_t length = std::strlen(c.path);

    const char* extension = GetFileExtension(c.path);
    ASSERT_GE(extension, c.path);
    ASSERT_LE(extension, c.path + length);  // a pointer into the path, never a copy
    EXPECT_STREQ(c.extension, extension);
    // An empty extension therefore points at the terminator, e.g. "readme" gives path + 6, not
    // null.
    EXPECT_EQ(c.path + length - std::strlen(c.extension), extension);

    const char* namePart = GetFileNamePart(c.path);
    EXPECT_EQ(c.path + c.nameOffset, namePart);
    EXPECT_STREQ(c.namePart, namePart);
    EXPECT_EQ(c.nameOffset, GetFileNameOffset(c.path));
  }
}

TEST(PathHelpersTest, CopiesOfTheExtensionAndTheNamePart) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.path);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    // The count returned leaves out the terminator.
    EXPECT_EQ(int32_t(std::strlen(c.extension)), CopyFileExtension(buffer, c.path));
    EXPECT_STREQ(c.extension, buffer);

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(int32_t(std::strlen(c.namePart)), CopyFileNamePart(buffer, c.path));
    EXPECT_STREQ(c.namePart, buffer);

    std::memset(buffer, 'x', sizeof buffer);
    // With 64 bytes every row fits, so the bounded copies must match the unbounded ones exactly.
    EXPECT_EQ(int32_t(std::strlen(c.extension)),
              CopyFileExtensionBounded(buffer, sizeof buffer, c.path));
    EXPECT_STREQ(c.extension, buffer);

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(int32_t(std::strlen(c.namePart)),
              CopyFileNamePartBounded(buffer, sizeof buffer, c.path));
    EXPECT_STREQ(c.namePart, buffer);
  }
}

struct RangeCase {
  const char* label;
  int begin;  // offsets into kText
  int end;
  int32_t expected;  // result, and the number of bytes from kText + begin in the copy
};

TEST(PathHelpersTest, CopyRangeCopiesForwardRangesOnly) {
  static const char kText[] = "0123456789";
  // A range whose end lies before its begin copies nothing and returns 0, as an empty range does.
  const RangeCase cases[] = {
      {"whole text", 0, 10, 10},
      {"middle", 3, 7, 4},
      {"end equal to begin", 5, 5, 0},
      {"end before begin", 7, 3, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.expected, CopyRange(buffer, kText + c.begin, kText + c.end));
    EXPECT_EQ(std::string(kText + c.begin, size_t(c.expected)), buffer);
    // Nothing is written past the terminator.
    EXPECT_EQ('x', buffer[c.expected + 1]);
  }
}

TEST(PathHelpersTest, BoundedCopiesNeverWritePastTheDestination) {
  static const char kText[] = "0123456789";
  struct Case {
    const char* label;
    int begin;
    int end;
    int32_t size;
    int32_t expected;  // -1: refused, leaving an empty string
  };
  // The size includes the terminator: ten characters need eleven bytes, so ten is refused, and one
  // character cannot fit in one byte. An empty or backward range still fits in a single byte as an
  // empty string.
  const Case cases[] = {
      {"fits with room", 0, 10, 16, 10},     {"fits exactly with its terminator", 0, 10, 11, 10},
      {"one byte short", 0, 10, 10, -1},     {"empty range in one byte", 4, 4, 1, 0},
      {"end before begin", 7, 3, 4, 0},      {"end before begin in one byte", 7, 3, 1, 0},
      {"one byte in one byte", 2, 3, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char buffer[20];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.expected, CopyRangeBounded(buffer, c.size, kText + c.begin, kText + c.end));
    // A refusal (-1) and an empty copy (0) both leave an empty string, so either way a terminator
    // was written at buffer[0].
    const std::string expected =
        c.expected > 0 ? std::string(kText + c.begin, size_t(c.expected)) : std::string();
    EXPECT_EQ(expected, buffer);
    // Bytes from the given size onward must be untouched whatever the result.
    for (int32_t i = c.size; i < int32_t(sizeof buffer); ++i) {
      ASSERT_EQ('x', buffer[i]) << "byte " << i << " written";
    }
  }
}

TEST(PathHelpersTest, BoundedCopiesOfPathPartsRefuseWhatDoesNotFit) {
  char buffer[12];
  std::memset(buffer, 'x', sizeof buffer);
  // "data.pkg" has eight characters and so needs nine bytes: size 8 is refused with an empty
  // string and byte 8 untouched.
  EXPECT_EQ(-1, CopyFileNamePartBounded(buffer, 8, "D:\\Game\\data.pkg"));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ('x', buffer[8]);
  EXPECT_EQ(8, CopyFileNamePartBounded(buffer, 9, "D:\\Game\\data.pkg"));
  EXPECT_STREQ("data.pkg", buffer);

  std::memset(buffer, 'x', sizeof buffer);
  // Likewise "gz" needs three bytes, so size 2 is refused and size 3 is enough.
  EXPECT_EQ(-1, CopyFileExtensionBounded(buffer, 2, "archive.tar.gz"));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(2, CopyFileExtensionBounded(buffer, 3, "archive.tar.gz"));
  EXPECT_STREQ("gz", buffer);

  // No room at all: nothing is written.
  std::memset(buffer, 'x', sizeof buffer);
  // With a size of zero or below there is no room even for the terminator, so buffer[0] keeps its
  // 'x'.
  EXPECT_EQ(-1, CopyFileNamePartBounded(buffer, 0, "a"));
  EXPECT_EQ(-1, CopyRangeBounded(buffer, -5, buffer, buffer));
  EXPECT_EQ('x', buffer[0]);
}

// With a null path the getters give null and offset 0, and the copies write an empty string and
// return 0. A null destination returns 0 from the unbounded copies but -1 from the bounded ones.
TEST(PathHelpersTest, NullInputsAreHandled) {
  EXPECT_EQ(nullptr, GetFileExtension(nullptr));
  EXPECT_EQ(nullptr, GetFileNamePart(nullptr));
  EXPECT_EQ(0, GetFileNameOffset(nullptr));

  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(0, CopyFileExtension(buffer, nullptr));
  EXPECT_STREQ("", buffer);
  // buffer[0] is set back to 'x' before each call, so every empty-string check proves that this
  // call wrote its own terminator.
  buffer[0] = 'x';
  EXPECT_EQ(0, CopyFileNamePart(buffer, nullptr));
  EXPECT_STREQ("", buffer);
  buffer[0] = 'x';
  static const char kText[] = "abc";
  EXPECT_EQ(0, CopyRange(buffer, nullptr, kText + 3));
  EXPECT_STREQ("", buffer);
  buffer[0] = 'x';
  EXPECT_EQ(0, CopyRange(buffer, kText, nullptr));
  EXPECT_STREQ("", buffer);
  buffer[0] = 'x';
  EXPECT_EQ(0, CopyFileNamePartBounded(buffer, sizeof buffer, nullptr));
  EXPECT_STREQ("", buffer);
  buffer[0] = 'x';
  EXPECT_EQ(0, CopyFileExtensionBounded(buffer, sizeof buffer, nullptr));
  EXPECT_STREQ("", buffer);

  EXPECT_EQ(0, CopyRange(nullptr, kText, kText + 3));
  EXPECT_EQ(0, CopyFileNamePart(nullptr, "a\\b"));
  EXPECT_EQ(-1, CopyRangeBounded(nullptr, 8, kText, kText + 3));
  EXPECT_EQ(-1, CopyFileExtensionBounded(nullptr, 8, "a.b"));
}

}  // namespace
