/*
 * Tests SniffImageType, which looks at the first bytes of some data and writes a short type name
 * ("gif", "bmp" or "jpg") into a caller's buffer of a given size. One test fixes which signatures
 * count and how many bytes they need, one fixes how much is written for each buffer size, and one
 * covers null pointers. Every buffer is first filled with '#', so any byte still '#' afterwards
 * was never written.
 */
#include "util/image_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace respack;

using namespace std::string_literals;

namespace {

// The data are std::string literals so that embedded zero bytes are kept and counted in the size
// passed on.
struct SniffCase {
  const char* label;
  std::string data;
  const char* expected;  // null: nothing written
};

TEST(ImageTypeTest, RecognizesTheThreeSignaturesOnly) {
  // From these cases: at least three bytes of data are needed, yet only the first two are compared
  // ("GI\0" is gif, "BMx" is bmp, "BM" alone is nothing), and PNG is not recognized.
  const SniffCase cases[] = {
      {"GIF", "GIF89a\x01\x00"s, "gif"},
      {"bitmap", "BM\x36\x00\x00\x00"s, "bmp"},
      {"JPEG", "\xFF\xD8\xFF\xE0"s, "jpg"},
      {"three bytes are enough", "BMx"s, "bmp"},
      {"only two bytes are examined", "GI\0"s, "gif"},
      {"PNG", "\x89PNG\r\n\x1A\n"s, nullptr},
      {"byte order matters", "MB\x00\x00"s, nullptr},
      {"JPEG bytes swapped", "\xD8\xFF\xFF"s, nullptr},
      {"only the first byte matches", "GX89a"s, nullptr},
      {"two bytes are too few, even for BM", "BM"s, nullptr},
      {"one byte", "G"s, nullptr},
      {"no data", ""s, nullptr},
  };
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.label);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    SniffImageType(buffer, sizeof buffer, c.data.data(), int32_t(c.data.size()));
    if (c.expected != nullptr) {
      EXPECT_STREQ(c.expected, buffer);
      // The name and its terminator take four bytes; the fifth staying '#' shows that nothing more
      // is written.
      EXPECT_EQ('#', buffer[4]);
    } else {
      // When nothing matches, all eight bytes stay '#': not even an empty string is written.
      EXPECT_EQ(std::string(8, '#'), std::string(buffer, 8));
    }
  }
}

TEST(ImageTypeTest, WritesAtMostTheBufferSizeAndTerminatesOnlyWithRoom) {
  struct Case {
    int32_t bufferSize;
    std::string written;  // the first six bytes afterwards
  };
  // The name is cut to the size given: size 1 gives "g", size 3 gives "gif" with no terminator,
  // and a size of zero or below writes nothing. Sizes 4 and 5 write the same bytes, since nothing
  // follows the terminator.
  const Case cases[] = {
      {-1, "######"},
      {0, "######"},
      {1, "g#####"},
      {2, "gi####"},
      {3, "gif###"},  // no room for the terminator: none is written
      {4, std::string("gif\0##", 6)},
      {5, std::string("gif\0##", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferSize);
    char buffer[6];
    std::memset(buffer, '#', sizeof buffer);
    SniffImageType(buffer, c.bufferSize, "GIF89a", 6);
    EXPECT_EQ(c.written, std::string(buffer, sizeof buffer));
  }
}

TEST(ImageTypeTest, NullPointersWriteNothing) {
  char buffer[4] = {'#', '#', '#', '#'};
  SniffImageType(buffer, sizeof buffer, nullptr, 6);
  EXPECT_EQ("####", std::string(buffer, 4));
  // A null buffer with a positive size is only required to return without crashing.
  SniffImageType(nullptr, 4, "GIF89a", 6);  // must not crash
}

}  // namespace
