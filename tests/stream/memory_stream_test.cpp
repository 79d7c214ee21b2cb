#include "stream/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "stream/stream_fixtures.h"

using namespace respack;

using stream_fixtures::MappedPackageFixture;
using stream_fixtures::Pattern;
using stream_fixtures::RawEntry;
using stream_fixtures::ReadAll;
using stream_fixtures::Sound;

namespace {

const std::string kThirty = Pattern(30, 1);

TEST(MemoryStreamTest, OpensAtTheStartWithTheEntrysBytesAndFlags) {
  MappedPackageFixture package({Sound("thirty", kThirty)});
  CMemoryStream stream;
  EXPECT_TRUE(stream.IsIdle());
  ASSERT_TRUE(stream.Open(package.Location("thirty"), OPEN_READ | 8));
  EXPECT_EQ(OPEN_READ | 8, stream.Flags());
  EXPECT_FALSE(stream.IsIdle());
  EXPECT_EQ(30, stream.Size());
  EXPECT_EQ(0, stream.Seek(0, STREAM_SEEK_CUR));
  EXPECT_FALSE(stream.IsEof());
  EXPECT_EQ(kThirty, ReadAll(stream));
}

TEST(MemoryStreamTest, ReadStopsAtTheEndAndEofNeedsNoReadPastIt) {
  MappedPackageFixture package({Sound("thirty", kThirty)});
  CMemoryStream stream;
  ASSERT_TRUE(stream.Open(package.Location("thirty"), OPEN_READ));
  char buffer[100];
  EXPECT_EQ(29u, stream.Read(buffer, 29));
  EXPECT_FALSE(stream.IsEof());
  EXPECT_EQ(1u, stream.Read(buffer + 29, 1));
  EXPECT_TRUE(stream.IsEof());  // the position reached the size; no read ran into it yet
  EXPECT_EQ(kThirty, std::string(buffer, 30));

  stream.Seek(0, STREAM_SEEK_SET);
  EXPECT_EQ(30u, stream.Read(buffer, 100));
  EXPECT_TRUE(stream.IsEof());
  EXPECT_EQ(0u, stream.Read(buffer, 100));
  EXPECT_EQ(30, stream.Seek(0, STREAM_SEEK_CUR));
}

TEST(MemoryStreamTest, EmptyEntryOpensAtEofWithoutABlock) {
  MappedPackageFixture package({Sound("empty", "")});
  CMemoryStream stream;
  ASSERT_TRUE(stream.Open(package.Location("empty"), OPEN_READ));
  EXPECT_EQ(0, stream.Size());
  EXPECT_TRUE(stream.IsEof());
  char byte = 'x';
  EXPECT_EQ(0u, stream.Read(&byte, 1));
  EXPECT_EQ('x', byte);
  EXPECT_EQ(nullptr, stream.Buffer());
  EXPECT_EQ(0, stream.Capacity());
  stream.Close();
  ASSERT_TRUE(stream.Open(package.Location("empty"), OPEN_READ));
  EXPECT_EQ(nullptr, stream.Buffer());
  EXPECT_EQ(0, stream.Capacity());
}

TEST(MemoryStreamTest, BlockOnlyGrowsAndThenToExactlyTheEntrysSize) {
  const std::string big = Pattern(1000, 3);
  const std::string small = Pattern(200, 5);
  const std::string bigger = Pattern(5000, 9);
  MappedPackageFixture package(
      {Sound("big", big), Sound("small", small), Sound("bigger", bigger), Sound("empty", "")});
  CMemoryStream stream;

  ASSERT_TRUE(stream.Open(package.Location("big"), OPEN_READ));
  EXPECT_EQ(1000, stream.Capacity());
  const unsigned char* firstBlock = stream.Buffer();
  EXPECT_EQ(big, ReadAll(stream));
  stream.Close();

  ASSERT_TRUE(stream.Open(package.Location("small"), OPEN_READ));
  EXPECT_EQ(1000, stream.Capacity());
  EXPECT_EQ(200, stream.Size());
  EXPECT_EQ(firstBlock, stream.Buffer());
  EXPECT_EQ(small, ReadAll(stream));  // nothing of the bigger entry shows past the 200 bytes
  stream.Close();

  ASSERT_TRUE(stream.Open(package.Location("bigger"), OPEN_READ));
  EXPECT_EQ(5000, stream.Capacity());
  EXPECT_EQ(5000, stream.Size());
  EXPECT_EQ(bigger, ReadAll(stream));
  stream.Close();

  ASSERT_TRUE(stream.Open(package.Location("empty"), OPEN_READ));
  EXPECT_EQ(5000, stream.Capacity());
  EXPECT_EQ(0, stream.Size());
  EXPECT_TRUE(stream.IsEof());
}

// A block up to the bound is kept through Close; a larger one is freed there, and the stream opens
// the next entry in a fresh block of that entry's size.
TEST(MemoryStreamTest, CloseFreesOnlyABlockLargerThanTheBound) {
  const std::string atBound = Pattern(size_t(kMaxKeptBlockSize), 4);
  const std::string overBound = Pattern(size_t(kMaxKeptBlockSize) + 1, 6);
  const std::string small = Pattern(100, 8);
  MappedPackageFixture package(
      {Sound("at", atBound), Sound("over", overBound), Sound("small", small)});
  CMemoryStream stream;

  ASSERT_TRUE(stream.Open(package.Location("at"), OPEN_READ));
  EXPECT_EQ(atBound, ReadAll(stream));
  stream.Close();
  EXPECT_EQ(kMaxKeptBlockSize, stream.Capacity());
  EXPECT_NE(nullptr, stream.Buffer());

  ASSERT_TRUE(stream.Open(package.Location("over"), OPEN_READ));
  EXPECT_EQ(kMaxKeptBlockSize + 1, stream.Capacity());
  EXPECT_EQ(overBound, ReadAll(stream));
  stream.Close();
  EXPECT_TRUE(stream.IsIdle());
  EXPECT_EQ(0, stream.Capacity());
  EXPECT_EQ(nullptr, stream.Buffer());
  EXPECT_EQ(0, stream.Size());
  char buffer[16];
  EXPECT_EQ(0u, stream.Read(buffer, sizeof buffer));

  ASSERT_TRUE(stream.Open(package.Location("small"), OPEN_READ));
  EXPECT_EQ(100, stream.Capacity());
  EXPECT_EQ(small, ReadAll(stream));
}

// Seeks on the 30-byte entry, each applied after the ones before it; when `read` is set, a 100-byte
// read follows and must return `expectedRead` bytes from the new position.
struct SeekStep {
  int offset;
  int origin;
  int expectedPosition;
  bool expectedEof;
  bool read;
  unsigned expectedRead;
};

TEST(MemoryStreamTest, SeeksFromEveryOriginWithoutClamping) {
  const SeekStep steps[] = {
      {10, STREAM_SEEK_SET, 10, false, false, 0},
      {-3, STREAM_SEEK_CUR, 7, false, false, 0},
      {4, 0, 26, false, true, 4},  // from the end the offset is subtracted from the size
      {0, STREAM_SEEK_CUR, 30, true, true, 0},
      {-5, 7, 35, true, true, 0},  // any origin other than 5 and 6 counts from the end
      {40, STREAM_SEEK_SET, 40, true, true, 0},
      {-5, STREAM_SEEK_SET, -5, false, true,
       0},  // before the start: not at the end, nothing to read
      {30, 12345, 0, false, true, 30},
      {-1, STREAM_SEEK_CUR, 29, false, true, 1},
      {0, 0, 30, true, true, 0},
  };
  MappedPackageFixture package({Sound("thirty", kThirty)});
  CMemoryStream stream;
  ASSERT_TRUE(stream.Open(package.Location("thirty"), OPEN_READ));
  for (const SeekStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "Seek(" << step.offset << ", " << step.origin << ")");
    ASSERT_EQ(step.expectedPosition, stream.Seek(step.offset, step.origin));
    EXPECT_EQ(step.expectedEof, stream.IsEof());
    if (!step.read) continue;
    char buffer[100];
    const unsigned read = stream.Read(buffer, sizeof buffer);
    EXPECT_EQ(step.expectedRead, read);
    if (read != 0) {
      EXPECT_EQ(kThirty.substr(size_t(step.expectedPosition)), std::string(buffer, read));
    }
  }
}

TEST(MemoryStreamTest, WriteIsRefusedAndChangesNothing) {
  MappedPackageFixture package({Sound("thirty", kThirty)});
  CMemoryStream stream;
  ASSERT_TRUE(stream.Open(package.Location("thirty"), OPEN_READ));
  stream.Seek(5, STREAM_SEEK_SET);
  const char bytes[] = "overwrite";
  for (unsigned length : {0u, 1u, 9u}) {
    EXPECT_FALSE(stream.Write(bytes, length)) << length;
  }
  EXPECT_EQ(5, stream.Seek(0, STREAM_SEEK_CUR));
  stream.Seek(0, STREAM_SEEK_SET);
  EXPECT_EQ(kThirty, ReadAll(stream));
}

TEST(MemoryStreamTest, TextFlagTranslatesNothing) {
  const std::string content = "one\r\ntwo\nthree\r";
  MappedPackageFixture package({Sound("lines", content)});
  for (int flags : {OPEN_READ, OPEN_READ | OPEN_TEXT}) {
    CMemoryStream stream;
    ASSERT_TRUE(stream.Open(package.Location("lines"), flags));
    EXPECT_EQ(flags, stream.Flags());
    EXPECT_EQ(content, ReadAll(stream)) << flags;
  }
}

TEST(MemoryStreamTest, CloseKeepsTheBlockAndIsHarmlessTwice) {
  MappedPackageFixture package({Sound("thirty", kThirty)});
  CMemoryStream stream;
  ASSERT_TRUE(stream.Open(package.Location("thirty"), OPEN_READ));
  stream.Close();
  EXPECT_TRUE(stream.IsIdle());
  stream.Close();
  EXPECT_TRUE(stream.IsIdle());
  EXPECT_EQ(30, stream.Capacity());
  ASSERT_TRUE(stream.Open(package.Location("thirty"), OPEN_READ));
  EXPECT_EQ(kThirty, ReadAll(stream));
}

TEST(MemoryStreamTest, RefusesFlagsZeroAndAnOpenStream) {
  MappedPackageFixture package({Sound("thirty", kThirty), Sound("other", "other")});
  CMemoryStream stream;
  EXPECT_FALSE(stream.Open(package.Location("thirty"), 0));
  EXPECT_TRUE(stream.IsIdle());

  ASSERT_TRUE(stream.Open(package.Location("thirty"), OPEN_READ));
  stream.Seek(3, STREAM_SEEK_SET);
  EXPECT_FALSE(stream.Open(package.Location("other"), OPEN_READ));
  // The holder's stream is untouched.
  EXPECT_EQ(OPEN_READ, stream.Flags());
  EXPECT_EQ(3, stream.Seek(0, STREAM_SEEK_CUR));
  EXPECT_EQ(kThirty.substr(3), ReadAll(stream));
}

// Entries that cannot show their recorded bytes. Each is opened on a stream that held a sound
// entry before, so stale bytes would show if the refusal left them in view.
struct DamagedCase {
  const char* label;
  RawEntry entry;
};

// None of them grows the block either: a recorded size that the packed bytes cannot produce, or
// packed bytes outside the file, is refused before any allocation, and the stream keeps its block
// for the manager's whole life.
TEST(MemoryStreamTest, DamagedEntriesAreRefusedShowNothingAndLeaveTheBlockAsItWas) {
  const std::string packed30 = testing_support::Compress(Pattern(30, 11));
  const uint32_t beyondRatio = uint32_t(packed30.size() * kMaxInflateRatio + 1);
  const DamagedCase cases[] = {
      {"bad zlib data", {"bad", "this is not a zlib stream", 30}},
      {"inflates short of its size", {"short", testing_support::Compress(Pattern(20)), 30}},
      {"inflates past its size", {"long", testing_support::Compress(Pattern(40)), 30}},
      {"stream cut before its checksum", {"cut", packed30.substr(0, packed30.size() - 4), 30}},
      {"checksum flipped",
       {"checksum", packed30.substr(0, packed30.size() - 1) + char(~packed30.back()), 30}},
      {"size 2^31", {"huge", packed30, 0x80000000u}},
      {"size 2^32 - 1", {"huger", packed30, 0xFFFFFFFFu}},
      {"packed bytes beyond the file", {"outside", packed30, 30, 1u << 20}},
      {"packed size beyond the file", {"long-packed", packed30, 30, -1, 1u << 20}},
      {"size beyond what the packed bytes can hold", {"ratio", packed30, beyondRatio}},
      {"large size with packed bytes beyond the file", {"outside", packed30, 1u << 24, 1u << 20}},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.label);
    MappedPackageFixture package({Sound("sound", kThirty), c.entry});
    CMemoryStream stream;
    ASSERT_TRUE(stream.Open(package.Location("sound"), OPEN_READ));
    stream.Close();

    EXPECT_FALSE(stream.Open(package.Location(c.entry.name), OPEN_READ));
    EXPECT_TRUE(stream.IsIdle());
    EXPECT_EQ(0, stream.Size());
    EXPECT_EQ(30, stream.Capacity());
    char buffer[64];
    EXPECT_EQ(0u, stream.Read(buffer, sizeof buffer));

    // The stream is as good as before for the next entry.
    ASSERT_TRUE(stream.Open(package.Location("sound"), OPEN_READ));
    EXPECT_EQ(kThirty, ReadAll(stream));
  }
}

// Bytes after the end of an entry's zlib stream are ignored, as they always were: the entry opens
// with exactly the stream's content.
TEST(MemoryStreamTest, BytesAfterTheStreamAreIgnored) {
  const std::string packed = testing_support::Compress(kThirty) + "trailing bytes";
  MappedPackageFixture package({RawEntry{"trailing", packed, 30}});
  CMemoryStream stream;
  ASSERT_TRUE(stream.Open(package.Location("trailing"), OPEN_READ));
  EXPECT_EQ(kThirty, ReadAll(stream));
}

TEST(MemoryStreamTest, NullBufferReadsNothingAndKeepsThePosition) {
  MappedPackageFixture package({Sound("thirty", kThirty)});
  CMemoryStream stream;
  ASSERT_TRUE(stream.Open(package.Location("thirty"), OPEN_READ));
  EXPECT_EQ(0u, stream.Read(nullptr, 10));
  EXPECT_EQ(0, stream.Seek(0, STREAM_SEEK_CUR));
}

}  // namespace
