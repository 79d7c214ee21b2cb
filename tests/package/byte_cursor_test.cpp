// The byte cursor is the only way the package reader touches mapped bytes, so its bounds are what
// keeps every read inside the file. The buffers here are heap blocks of exactly the cursor's size,
// so AddressSanitizer reports any byte read outside them.
#include "package/byte_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace respack;

namespace {

// A heap block of `size` bytes holding 1, 2, 3, ...
std::unique_ptr<unsigned char[]> Block(uint32_t size) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
  for (uint32_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i + 1);
  return block;
}

TEST(ByteCursorTest, PositioningUpToTheSizeIsValidAndPastItLeavesThePosition) {
  const auto block = Block(8);
  CByteCursor cursor;
  cursor.Reset(block.get(), 8);
  EXPECT_TRUE(cursor.SetPosition(3));
  EXPECT_EQ(3u, cursor.Position());
  EXPECT_TRUE(cursor.SetPosition(8));
  EXPECT_EQ(8u, cursor.Position());
  EXPECT_TRUE(cursor.SetPosition(5));
  EXPECT_FALSE(cursor.SetPosition(9));
  EXPECT_EQ(5u, cursor.Position());
  EXPECT_FALSE(cursor.SetPosition(UINT32_MAX));
  EXPECT_EQ(5u, cursor.Position());
}

TEST(ByteCursorTest, FixedWidthReadCopiesAndAdvancesOnlyWhenAllBytesAreInside) {
  const auto block = Block(6);
  CByteCursor cursor;
  cursor.Reset(block.get(), 6);

  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_TRUE(cursor.ReadFixed(out, 4));
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(4, out[3]);
  EXPECT_EQ(4u, cursor.Position());

  // Two bytes are left: a four-byte read copies nothing and stays.
  unsigned char untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_FALSE(cursor.ReadFixed(untouched, 4));
  for (unsigned char byte : untouched) EXPECT_EQ(0xEE, byte);
  EXPECT_EQ(4u, cursor.Position());

  // Exactly the remaining bytes can be read, ending at the size.
  unsigned char last[2] = {};
  ASSERT_TRUE(cursor.ReadFixed(last, 2));
  EXPECT_EQ(5, last[0]);
  EXPECT_EQ(6, last[1]);
  EXPECT_EQ(6u, cursor.Position());
  EXPECT_FALSE(cursor.ReadFixed(last, 1));
  EXPECT_EQ(6u, cursor.Position());
}

TEST(ByteCursorTest, SkipIsPositioningAndNeverWrapsAround) {
  const auto block = Block(10);
  CByteCursor cursor;
  cursor.Reset(block.get(), 10);
  ASSERT_TRUE(cursor.SetPosition(4));
  EXPECT_TRUE(cursor.Skip(6));
  EXPECT_EQ(10u, cursor.Position());
  ASSERT_TRUE(cursor.SetPosition(4));
  EXPECT_FALSE(cursor.Skip(7));
  EXPECT_EQ(4u, cursor.Position());
  // position + count would wrap to 3 in 32 bits.
  EXPECT_FALSE(cursor.Skip(UINT32_MAX));
  EXPECT_EQ(4u, cursor.Position());
}

TEST(ByteCursorTest, HasBytesCountsFromThePosition) {
  const auto block = Block(10);
  CByteCursor cursor;
  cursor.Reset(block.get(), 10);
  ASSERT_TRUE(cursor.SetPosition(7));
  EXPECT_TRUE(cursor.HasBytes(0));
  EXPECT_TRUE(cursor.HasBytes(3));
  EXPECT_FALSE(cursor.HasBytes(4));
  EXPECT_FALSE(cursor.HasBytes(UINT32_MAX));
  ASSERT_TRUE(cursor.SetPosition(10));
  EXPECT_TRUE(cursor.HasBytes(0));
  EXPECT_FALSE(cursor.HasBytes(1));
}

TEST(ByteCursorTest, AnEmptyCursorReadsNothing) {
  CByteCursor cursor;
  unsigned char out[2] = {7, 7};
  EXPECT_TRUE(cursor.SetPosition(0));
  EXPECT_FALSE(cursor.SetPosition(1));
  EXPECT_FALSE(cursor.ReadFixed(out, 2));
  EXPECT_EQ(7, out[0]);
  EXPECT_EQ(0u, cursor.Position());
}

}  // namespace
