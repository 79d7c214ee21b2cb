/*
 * Tests CDiskStream, the stream over a file on disk, through its open flags (reading, writing that
 * creates or truncates, text or binary mode), its writes that reach the file at once, its seeks
 * from each origin, and the moment it reports end of file. A stream that is not open, was closed,
 * or failed its open must answer every call neutrally, and a refused open must leave an open
 * stream and its file untouched. The TenByteFile fixture opens a ten-byte file in SetUp for the
 * tests that share it. A fault file system passed to the constructor fails the n-th open, seek or
 * read in turn, to show that each failure either fails the open or shortens a read.
 */
#include "stream/disk_stream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "stream/stream_fixtures.h"
#include "support/fault_file_system.h"

using namespace respack;

using stream_fixtures::ReadAll;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Ten distinct bytes, so any piece read shows where in the file it came from.
const std::string kTen = "0123456789";

// A 10-byte file open for reading in a fresh stream, and a second file, "second", to open next.
class TenByteFile : public testing::Test {
 protected:
  // An ASSERT in SetUp stops the test if the open fails, so every TEST_F starts with stream_ open
  // for reading at position 0.
  void SetUp() override {
    WriteFile(path_, kTen);
    WriteFile(second_, "second");
    ASSERT_TRUE(stream_.Open(path_.c_str(), OPEN_READ));
  }

  TempDir dir_;
  // dir_ is declared before these paths, so it is built first and File can use it.
  const std::string path_ = dir_.File("ten.bin");
  const std::string second_ = dir_.File("second.bin");
  CDiskStream stream_;
};

TEST(DiskStreamTest, ReadModesGiveTheFileAndItsSize) {
  // The extra bit 8 must come back from Flags unchanged, just like OPEN_TEXT.
  for (int flags : {OPEN_READ, OPEN_READ | OPEN_TEXT, OPEN_READ | 8}) {
    SCOPED_TRACE(flags);
    TempDir dir;
    const std::string path = dir.File("file.bin");
    WriteFile(path, kTen);
    CDiskStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), flags));
    EXPECT_EQ(flags, stream.Flags());
    EXPECT_FALSE(stream.IsIdle());
    EXPECT_EQ(10, stream.Size());
    // A fresh open starts at position 0, and a zero seek from the current position reports it.
    EXPECT_EQ(0, stream.Seek(0, STREAM_SEEK_CUR));
    EXPECT_EQ(kTen, ReadAll(stream));
    stream.Close();
    // Reading and closing leave the file's bytes as they were.
    EXPECT_EQ(kTen, ReadFile(path));
  }
}

TEST(DiskStreamTest, BinaryModesKeepCarriageReturns) {
  // Carriage returns in several places, one of them right after a lone newline, must pass through
  // reading and writing unchanged when OPEN_TEXT is absent.
  const std::string bytes = "one\r\ntwo\n\r\n";
  TempDir dir;
  const std::string path = dir.File("lines.bin");
  WriteFile(path, bytes);
  CDiskStream stream;
  ASSERT_TRUE(stream.Open(path.c_str(), OPEN_READ));
  EXPECT_EQ(bytes, ReadAll(stream));
  stream.Close();

  ASSERT_TRUE(stream.Open(path.c_str(), OPEN_WRITE));
  ASSERT_TRUE(stream.Write(bytes.data(), unsigned(bytes.size())));
  stream.Close();
  EXPECT_EQ(bytes, ReadFile(path));
}

TEST(DiskStreamTest, TextModesRoundTripAndTranslateOnlyOnWindows) {
  const std::string text = "one\ntwo\n\nthree";
#ifdef _WIN32
  // On Windows text mode writes each newline as a CR LF pair on disk, and reading in text mode
  // turns the pairs back.
  const std::string onDisk = "one\r\ntwo\r\n\r\nthree";
#else
  const std::string onDisk = text;  // text mode means nothing here
#endif
  TempDir dir;
  const std::string path = dir.File("lines.txt");
  CDiskStream stream;
  ASSERT_TRUE(stream.Open(path.c_str(), OPEN_WRITE | OPEN_TEXT));
  ASSERT_TRUE(stream.Write(text.data(), unsigned(text.size())));
  stream.Close();
  EXPECT_EQ(onDisk, ReadFile(path));

  ASSERT_TRUE(stream.Open(path.c_str(), OPEN_READ | OPEN_TEXT));
  EXPECT_EQ(text, ReadAll(stream));
  stream.Close();
  // The same file read without OPEN_TEXT shows the bytes exactly as they are on disk.
  ASSERT_TRUE(stream.Open(path.c_str(), OPEN_READ));
  EXPECT_EQ(onDisk, ReadAll(stream));
}

TEST(DiskStreamTest, WriteModesCreateOrTruncate) {
  // OPEN_READ | OPEN_WRITE truncates too, the same as a plain write open.
  for (int flags : {OPEN_WRITE, OPEN_WRITE | OPEN_TEXT, OPEN_READ | OPEN_WRITE}) {
    SCOPED_TRACE(flags);
    TempDir dir;
    const std::string existing = dir.File("existing.bin");
    WriteFile(existing, kTen);
    CDiskStream stream;
    ASSERT_TRUE(stream.Open(existing.c_str(), flags));
    EXPECT_EQ(flags, stream.Flags());
    // Both the stream and the file system must see size 0 right after the open, before any write.
    EXPECT_EQ(0, stream.Size());
    EXPECT_EQ(0u, std::filesystem::file_size(existing));
    stream.Close();

    const std::string fresh = dir.File("fresh.bin");
    // Each write mode also creates a file that does not exist yet.
    ASSERT_TRUE(stream.Open(fresh.c_str(), flags));
    EXPECT_EQ(0, stream.Size());
    EXPECT_TRUE(std::filesystem::exists(fresh));
  }
}

TEST(DiskStreamTest, EveryWriteReachesTheFileAtOnce) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  CDiskStream stream;
  ASSERT_TRUE(stream.Open(path.c_str(), OPEN_WRITE));
  ASSERT_TRUE(stream.Write("abc", 3));
  EXPECT_EQ("abc", ReadFile(path));  // still open: the bytes were flushed by the write
  ASSERT_TRUE(stream.Write("defg", 4));
  EXPECT_EQ("abcdefg", ReadFile(path));
  // After writes of 3 and 4 bytes the position is 7.
  EXPECT_EQ(7, stream.Seek(0, STREAM_SEEK_CUR));
}

TEST(DiskStreamTest, WritesThatCannotHappenAreRefused) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  CDiskStream writer;
  ASSERT_TRUE(writer.Open(path.c_str(), OPEN_WRITE));
  // A zero length and a null buffer are both refused, and neither leaves any byte in the file.
  EXPECT_FALSE(writer.Write("abc", 0));
  EXPECT_FALSE(writer.Write(nullptr, 3));
  writer.Close();
  EXPECT_EQ("", ReadFile(path));

  WriteFile(path, kTen);
  CDiskStream reader;
  ASSERT_TRUE(reader.Open(path.c_str(), OPEN_READ));
  // A stream opened only for reading refuses Write, and the file keeps its ten bytes.
  EXPECT_FALSE(reader.Write("abc", 3));
  reader.Close();
  EXPECT_EQ(kTen, ReadFile(path));
}

TEST(DiskStreamTest, RefusedOpensLeaveTheStreamIdle) {
  TempDir dir;
  const std::string existing = dir.File("existing.bin");
  WriteFile(existing, kTen);
  struct Case {
    const char* label;
    std::string path;
    int flags;
  };
  // Each open fails for a different reason: no such file, no folder to create the file in, a
  // folder instead of a file, and neither a read nor a write flag.
  const Case cases[] = {
      {"missing file", dir.File("missing.bin"), OPEN_READ},
      {"missing folder for writing", dir.File("no/such/folder.bin"), OPEN_WRITE},
      {"a folder", dir.path().string(), OPEN_READ},
      {"flags 0", existing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CDiskStream stream;
    EXPECT_FALSE(stream.Open(c.path.c_str(), c.flags));
    EXPECT_TRUE(stream.IsIdle());
    char byte;
    // After a refused open, Read still answers with 0 bytes.
    EXPECT_EQ(0u, stream.Read(&byte, 1));
  }
  CDiskStream stream;
  // A null path is refused the same way, and none of these refused opens touches the existing
  // file.
  EXPECT_FALSE(stream.Open(nullptr, OPEN_READ));
  EXPECT_TRUE(stream.IsIdle());
  EXPECT_EQ(kTen, ReadFile(existing));
}

TEST(DiskStreamTest, AStreamThatIsNotOpenAnswersNeutrally) {
  TempDir dir;
  const std::string path = dir.File("file.bin");
  WriteFile(path, kTen);
  CDiskStream fresh;
  CDiskStream closed;
  ASSERT_TRUE(closed.Open(path.c_str(), OPEN_READ));
  closed.Close();
  CDiskStream failed;
  ASSERT_FALSE(failed.Open(dir.File("missing").c_str(), OPEN_READ));
  // A stream never opened, one closed after use and one whose open failed must all give the same
  // answers.
  for (CDiskStream* stream : {&fresh, &closed, &failed}) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(0u, stream->Read(buffer, sizeof buffer));
    // The buffer keeps its 'x' bytes, so a refused read writes nothing into it.
    EXPECT_EQ('x', buffer[0]);
    EXPECT_FALSE(stream->Write("ab", 2));
    // With no file behind it, Seek returns -1 from any origin.
    EXPECT_EQ(-1, stream->Seek(0, STREAM_SEEK_SET));
    EXPECT_EQ(-1, stream->Seek(3, STREAM_SEEK_CUR));
    EXPECT_TRUE(stream->IsEof());
    EXPECT_TRUE(stream->IsIdle());
  }
}

TEST_F(TenByteFile, CloseTwiceIsHarmlessAndTheStreamOpensAgain) {
  stream_.Close();
  EXPECT_TRUE(stream_.IsIdle());
  stream_.Close();
  EXPECT_TRUE(stream_.IsIdle());
  EXPECT_EQ(10, stream_.Size());  // the size of the last open survives Close
  // Reopening the same object on another file replaces the kept size, 6 for the six bytes of
  // "second".
  ASSERT_TRUE(stream_.Open(second_.c_str(), OPEN_READ));
  EXPECT_EQ(6, stream_.Size());
  EXPECT_EQ("second", ReadAll(stream_));
}

TEST_F(TenByteFile, AnOpenStreamRefusesASecondOpen) {
  // Moving to 4 first shows that the refused open keeps the position, since the next read gives
  // bytes 4 to 9.
  stream_.Seek(4, STREAM_SEEK_SET);
  EXPECT_FALSE(stream_.Open(second_.c_str(), OPEN_READ | OPEN_TEXT));
  EXPECT_EQ(OPEN_READ, stream_.Flags());
  EXPECT_EQ(10, stream_.Size());
  EXPECT_EQ("456789", ReadAll(stream_));
  // A write open would have truncated the file: it must not reach the file either.
  EXPECT_FALSE(stream_.Open(second_.c_str(), OPEN_WRITE));
  // The refused write open must not have truncated "second".
  EXPECT_EQ("second", ReadFile(second_));
}

// Seeks on the 10-byte file, each applied after the ones before it; when `read` is set, a 10-byte
// read follows and must return `expectedRead` bytes.
struct SeekStep {
  int offset;
  int origin;
  // For a refused seek, this is the position left by the step before.
  int expectedPosition;
  bool read;
  // Counted from expectedPosition; 0 for a read at or past the end.
  unsigned expectedRead;
};

TEST_F(TenByteFile, SeeksFromEveryOrigin) {
  // Worked trace: origin 0 counts from the end, so -4 gives 10 - 4 = 6; offset 2 from the end
  // gives 12, past the file; -1 from the start and -20 from the end would fall before 0 and are
  // refused, both returning the kept 12; then -3 from 12 gives 9, which leaves a single byte to
  // read.
  const SeekStep steps[] = {
      {6, STREAM_SEEK_SET, 6, true, 4},
      {3, STREAM_SEEK_SET, 3, false, 0},
      {2, STREAM_SEEK_CUR, 5, false, 0},
      {-4, 0, 6, true, 4},  // from the end the offset is added to the end
      {0, 7, 10, true, 0},  // any origin other than 5 and 6 counts from the end
      {-10, 12345, 0, true, 10},
      {2, 0, 12, true, 0},                  // past the end is allowed, and reads nothing
      {-1, STREAM_SEEK_SET, 12, false, 0},  // refused: the position stays
      {-20, 0, 12, false, 0},               // refused as well
      {-3, STREAM_SEEK_CUR, 9, true, 1},
  };
  for (const SeekStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "Seek(" << step.offset << ", " << step.origin << ")");
    // ASSERT rather than EXPECT, because each step starts from the position the one before left.
    ASSERT_EQ(step.expectedPosition, stream_.Seek(step.offset, step.origin));
    if (!step.read) continue;
    char buffer[10];
    const unsigned read = stream_.Read(buffer, sizeof buffer);
    EXPECT_EQ(step.expectedRead, read);
    // Only the bytes actually read are compared, against the file from the expected position.
    if (read != 0) {
      EXPECT_EQ(kTen.substr(size_t(step.expectedPosition), read), std::string(buffer, read));
    }
  }
}

TEST_F(TenByteFile, EofOnlyAfterAReadRunsIntoTheEnd) {
  char buffer[20];
  EXPECT_EQ(10u, stream_.Read(buffer, 10));
  EXPECT_FALSE(stream_.IsEof());  // at the end, but no read ran into it
  EXPECT_EQ(0u, stream_.Read(buffer, 1));
  EXPECT_TRUE(stream_.IsEof());
  // Any seek, even back to the start, clears the end-of-file state.
  EXPECT_EQ(0, stream_.Seek(0, STREAM_SEEK_SET));
  EXPECT_FALSE(stream_.IsEof());

  EXPECT_EQ(10, stream_.Seek(0, 0));
  EXPECT_FALSE(stream_.IsEof());  // seeking to the end is not enough
  EXPECT_EQ(6, stream_.Seek(6, STREAM_SEEK_SET));
  EXPECT_EQ(4u, stream_.Read(buffer, 10));
  // Asking for 10 bytes with only 4 left runs into the end, so this short read sets end of file.
  EXPECT_TRUE(stream_.IsEof());
  // From 10, -4 gives 6; moving away from the end clears end of file.
  EXPECT_EQ(6, stream_.Seek(-4, STREAM_SEEK_CUR));
  EXPECT_FALSE(stream_.IsEof());
}

TEST_F(TenByteFile, NullBufferReadsNothing) {
  // A null buffer returns 0 without moving the position or setting end of file.
  EXPECT_EQ(0u, stream_.Read(nullptr, 4));
  EXPECT_EQ(0, stream_.Seek(0, STREAM_SEEK_CUR));
  EXPECT_FALSE(stream_.IsEof());
}

// A disk load with each open, seek and read of its file failed in turn (the n-th one, for every n
// until the load meets no fault): the open fails, leaving the stream idle, or the stream reads
// the whole file with its true size; a failed read gives no bytes it did not read. A size the
// stream cannot tell never becomes -1.
class DiskStreamFaultTest : public testing::TestWithParam<platform::FileOperation> {};

TEST_P(DiskStreamFaultTest, AFailedStepFailsTheOpenOrShortensTheRead) {
  const platform::FileOperation operation = GetParam();
  TempDir dir;
  const std::string path = dir.File("ten.bin");
  WriteFile(path, kTen);
  // n is the number of the call of the chosen kind that fails; each round builds a fresh fault
  // file system and stream for that n.
  int n = 1;
  for (; n < 100; ++n) {
    SCOPED_TRACE(std::string(testing_support::OperationName(operation)) + " " + std::to_string(n));
    testing_support::FaultFileSystem files(operation, n);
    CDiskStream stream(files);
    // A failed open must come from the injected fault and leave the stream with flags 0, reading
    // nothing.
    if (!stream.Open(path.c_str(), OPEN_READ)) {
      EXPECT_TRUE(files.Fired());
      EXPECT_EQ(0, stream.Flags());
      char byte;
      EXPECT_EQ(0u, stream.Read(&byte, 1));
      continue;
    }
    // Once the open succeeds the size must be the true 10, even when a seek failed along the way.
    EXPECT_EQ(10, stream.Size());
    char buffer[16];
    const unsigned got = stream.Read(buffer, sizeof buffer);
    // The 16-byte buffer is larger than the file, so one read fetches everything; a failed read
    // must yield 0 bytes rather than a partial or invented count.
    if (files.Fired() && operation == platform::FileOperation::kRead) {
      EXPECT_EQ(0u, got);
    } else {
      EXPECT_EQ(kTen, std::string(buffer, got));
    }
    stream.Close();
    // The first n whose fault never fires means the load makes fewer than n calls of this kind, so
    // the search stops there.
    if (!files.Fired()) break;
  }
  // n below 100 shows the loop ended on its own; n above 1 shows the load made at least one call
  // of this kind.
  EXPECT_LT(n, 100);
  EXPECT_GT(n, 1) << "the load never made a " << testing_support::OperationName(operation);
}

// One run for each kind of file operation, each named after its operation.
INSTANTIATE_TEST_SUITE_P(EveryStep, DiskStreamFaultTest,
                         testing::Values(platform::FileOperation::kOpen,
                                         platform::FileOperation::kSeek,
                                         platform::FileOperation::kRead),
                         [](const testing::TestParamInfo<platform::FileOperation>& param) {
                           return std::string(testing_support::OperationName(param.param));
                         });

}  // namespace
