// The one inflate function every package entry goes through, fed sound and damaged zlib streams.
#include "package/entry_inflater.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::Compress;

// Text of a few kilobytes with enough variety for zlib to use dynamic Huffman codes.
std::string SampleContent() {
  std::string text;
  for (int line = 0; text.size() < 5000; ++line)
    text += "line " + std::to_string(line * line % 977) + " of the sample entry\n";
  return text;
}

uint32_t Adler32(const std::string& bytes) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::string BigEndian32(uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A zlib stream of one stored (uncompressed) block, built by hand: header 78 01, the block header
// with LEN and NLEN, the bytes, then the Adler-32 of the bytes. `nlenFlip` spoils NLEN.
std::string StoredStream(const std::string& content, uint16_t nlenFlip = 0) {
  const uint16_t length = uint16_t(content.size());
  const uint16_t nlen = uint16_t(~length ^ nlenFlip);
  std::string stream = "\x78\x01";
  stream += '\x01';  // final block, stored
  stream += {char(length & 0xFF), char(length >> 8), char(nlen & 0xFF), char(nlen >> 8)};
  return stream + content + BigEndian32(Adler32(content));
}

std::string WithByte(std::string bytes, size_t index, unsigned char mask) {
  bytes[index] = char(bytes[index] ^ mask);
  return bytes;
}

std::string WithBitsSet(std::string bytes, size_t index, unsigned char bits) {
  bytes[index] = char(bytes[index] | bits);
  return bytes;
}

// A status's code and detail in words, so that a mismatch shows both.
std::string Verdict(const Status& status) {
  return status.Reason();
}
std::string Verdict(StatusCode code, StatusDetail detail) {
  return Status(code, detail).Reason();
}

struct InflateCase {
  std::string what;
  std::string packed;
  size_t expectedSize;
  StatusDetail expected;  // kNone for a stream that inflates; every refusal here is kDamaged
  std::string content;    // what a sound case inflates to
  bool anyRefusal;        // the damage may show as any refusal
};

InflateCase Sound(std::string what, std::string packed, std::string content) {
  const size_t size = content.size();
  return {std::move(what), std::move(packed), size, StatusDetail::kNone, std::move(content), false};
}

InflateCase Refused(std::string what, std::string packed, size_t size, StatusDetail detail) {
  return {std::move(what), std::move(packed), size, detail, "", false};
}

std::vector<InflateCase> Cases() {
  const std::string content = SampleContent();
  const std::string packed = Compress(content);
  const size_t size = content.size();
  const std::string emptyPacked = Compress("");
  const std::string hello = "hello, stored block";
  using S = StatusDetail;
  return {
      Sound("a sound entry", packed, content),
      Sound("an empty entry", emptyPacked, ""),
      Sound("a stored block built by hand", StoredStream(hello), hello),
      Sound("trailing garbage after the stream", packed + "trailing garbage", content),
      Sound("a second stream after the first", packed + Compress("more"), content),
      Refused("a flipped checksum byte", WithByte(packed, packed.size() - 1, 0xFF), size,
              S::kBadData),
      Refused("a checksum of other bytes",
              StoredStream(hello).substr(0, 7 + hello.size()) + BigEndian32(Adler32("other bytes")),
              hello.size(), S::kBadData),
      // Cut off, the last bytes of the deflate data are taken for the checksum and the data before
      // them may decode to more (or fewer) bytes than recorded; refused either way.
      {"the checksum cut off", packed.substr(0, packed.size() - 4), size, S::kBadData, "", true},
      Refused("the stream cut in half", packed.substr(0, packed.size() / 2), size, S::kBadData),
      Refused("only the two header bytes", packed.substr(0, 2), size, S::kBadData),
      Refused("no bytes at all", "", size, S::kBadData),
      Refused("not zlib at all", "this is plain text, not a zlib stream", size, S::kBadData),
      Refused("a method other than deflate", WithByte(packed, 0, 0x0F), size, S::kBadData),
      Refused("a header check that fails", WithByte(packed, 1, 0x01), size, S::kBadData),
      Refused("a preset dictionary asked for",
              std::string("\x78\xBB\x00\x00\x00\x01", 6) + packed.substr(2), size, S::kBadData),
      Refused("the reserved block type", WithBitsSet(packed, 2, 0x06), size, S::kBadData),
      Refused("a stored block whose length check fails", StoredStream(hello, 0x0100), hello.size(),
              S::kBadData),
      {"a corrupted byte in the deflate data", WithByte(packed, packed.size() / 2, 0x5A), size,
       S::kBadData, "", true},
      Refused("a recorded size one smaller", packed, size - 1, S::kLongOutput),
      Refused("a recorded size of 0 for content", packed, 0, S::kLongOutput),
      Refused("a recorded size one larger", packed, size + 1, S::kShortOutput),
      Refused("an empty entry recorded as one byte", emptyPacked, 1, S::kShortOutput),
  };
}

constexpr unsigned char kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

// Every case through one inflater, so a refusal must not spoil the decompressor for the next
// entry; nothing may be written past the room given.
TEST(EntryInflaterTest, EachStreamGetsItsStatus) {
  CEntryInflater inflater;
  for (const InflateCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buffer(c.expectedSize + kGuardBytes, kGuard);
    const Status status =
        inflater.Inflate(c.packed.data(), c.packed.size(), buffer.data(), c.expectedSize);
    if (c.anyRefusal) {
      EXPECT_EQ(StatusCode::kDamaged, status.code()) << Verdict(status);
    } else if (c.expected == StatusDetail::kNone) {
      EXPECT_EQ("ok", Verdict(status));
    } else {
      EXPECT_EQ(Verdict(StatusCode::kDamaged, c.expected), Verdict(status));
    }
    // The inflater never knows the entry's name.
    EXPECT_EQ("", status.subject());
    if (status.ok()) {
      EXPECT_EQ(c.content, std::string(buffer.begin(), buffer.begin() + ptrdiff_t(c.expectedSize)));
    }
    for (size_t i = c.expectedSize; i < buffer.size(); ++i)
      ASSERT_EQ(kGuard, buffer[i]) << "written past the room, at " << i - c.expectedSize;
  }
}

TEST(EntryInflaterTest, AnEmptyEntryNeedsNoDestination) {
  const std::string emptyPacked = Compress("");
  const std::string packed = Compress("five!");
  CEntryInflater inflater;
  const std::string longOutput = Verdict(StatusCode::kDamaged, StatusDetail::kLongOutput);
  EXPECT_EQ("ok", Verdict(inflater.Inflate(emptyPacked.data(), emptyPacked.size(), nullptr, 0)));
  EXPECT_EQ(longOutput, Verdict(inflater.Inflate(packed.data(), packed.size(), nullptr, 0)));
  // A null destination has no room, whatever size it is said to have.
  EXPECT_EQ(longOutput, Verdict(inflater.Inflate(packed.data(), packed.size(), nullptr, 5)));
  EXPECT_EQ(Verdict(StatusCode::kDamaged, StatusDetail::kBadData),
            Verdict(inflater.Inflate(nullptr, 0, nullptr, 0)));
}

TEST(EntryInflaterTest, TheDecompressorIsMadeOnceAndMovesWithTheInflater) {
  const std::string content = SampleContent();
  const std::string packed = Compress(content);
  std::string out(content.size(), '\0');

  CEntryInflater lazy;
  EXPECT_FALSE(lazy.IsPrepared());
  ASSERT_EQ("ok", Verdict(lazy.Inflate(packed.data(), packed.size(), &out[0], out.size())));
  EXPECT_TRUE(lazy.IsPrepared());
  EXPECT_EQ(content, out);

  CEntryInflater moved(std::move(lazy));
  EXPECT_TRUE(moved.IsPrepared());
  EXPECT_FALSE(lazy.IsPrepared());  // NOLINT(bugprone-use-after-move): the moved-from state
  out.assign(out.size(), '\0');
  ASSERT_EQ("ok", Verdict(moved.Inflate(packed.data(), packed.size(), &out[0], out.size())));
  EXPECT_EQ(content, out);

  // The moved-from inflater makes a decompressor of its own when it is used again.
  out.assign(out.size(), '\0');
  ASSERT_EQ("ok", Verdict(lazy.Inflate(packed.data(), packed.size(), &out[0], out.size())));
  EXPECT_EQ(content, out);

  CEntryInflater assigned;
  ASSERT_TRUE(assigned.Prepare());
  assigned = std::move(moved);
  EXPECT_TRUE(assigned.IsPrepared());
  EXPECT_FALSE(moved.IsPrepared());  // NOLINT(bugprone-use-after-move)
}

void* FailingAllocation(size_t) {
  return nullptr;
}

// libdeflate's allocator is process-wide and may be changed only while no decompressor exists;
// the test makes none before it and frees its own before putting malloc back.
TEST(EntryInflaterTest, NoMemoryForADecompressorIsReportedAndTriedAgain) {
  const std::string packed = Compress("some content");
  std::string out(12, '\0');
  {
    CEntryInflater inflater;
    libdeflate_set_memory_allocator(FailingAllocation, std::free);
    EXPECT_FALSE(inflater.Prepare());
    // A shortage of memory says nothing about the entry: kNoMemory, not kDamaged.
    const Status refused = inflater.Inflate(packed.data(), packed.size(), &out[0], out.size());
    libdeflate_set_memory_allocator(std::malloc, std::free);
    EXPECT_EQ(Verdict(StatusCode::kNoMemory, StatusDetail::kNoDecompressor), Verdict(refused));
    EXPECT_EQ("ok", Verdict(inflater.Inflate(packed.data(), packed.size(), &out[0], out.size())));
    EXPECT_EQ("some content", out);
  }
}

}  // namespace
