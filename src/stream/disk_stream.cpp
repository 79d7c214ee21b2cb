#include "stream/disk_stream.h"

namespace respack {

bool CDiskStream::Open(const char* path, int flags) {
  // Flags 0 would leave an open stream looking idle to the pool, and a stream that already holds a
  // file would lose it.
  if (path == nullptr || flags == 0 || file_.IsOpen()) return false;
  char mode[3] = {'r', 'b', '\0'};
  if (flags & OPEN_WRITE) mode[0] = 'w';
  if (flags & OPEN_TEXT) mode[1] = 't';
  if (!files_.OpenBuffered(path, mode, &file_)) return false;
  // The size is the end's position; a file whose end cannot be told is not opened, rather than
  // given a size of -1.
  uint32_t size = 0;
  uint32_t start = 0;
  if (!file_.Seek(0, platform::SeekOrigin::kEnd, &size) ||
      !file_.Seek(0, platform::SeekOrigin::kBegin, &start)) {
    (void)file_.Close();
    return false;
  }
  flags_ = flags;
  size_ = int32_t(size);
  return true;
}

void CDiskStream::Close() {
  (void)file_.Close();
  CStream::Close();
}

unsigned int CDiskStream::Read(void* buffer, unsigned int length) {
  if (!file_.IsOpen() || buffer == nullptr) return 0;
  uint32_t got = 0;
  (void)file_.Read(buffer, length, &got);  // a failed read gives what came in before it
  return got;
}

// An empty write is false: it writes no block, and fwrite's count of blocks written (0) is passed
// on as it is rather than reported as a write that happened.
bool CDiskStream::Write(const void* buffer, unsigned int length) {
  if (!file_.IsOpen() || buffer == nullptr) return false;
  return file_.WriteAndFlush(buffer, length).ok();
}

int CDiskStream::Seek(int offset, int origin) {
  if (!file_.IsOpen()) return -1;
  // Any other origin is fseek's SEEK_END: the offset is added to the end. The memory stream
  // subtracts it instead; the difference is deliberate (see CMemoryStream::Seek).
  const platform::SeekOrigin from = origin == STREAM_SEEK_SET   ? platform::SeekOrigin::kBegin
                                    : origin == STREAM_SEEK_CUR ? platform::SeekOrigin::kCurrent
                                                                : platform::SeekOrigin::kEnd;
  uint32_t position = 0;
  if (file_.Seek(offset, from, &position)) return int(position);
  return file_.Position(&position) ? int(position) : -1;
}

bool CDiskStream::IsEof() {
  return file_.AtEnd();
}

}  // namespace respack
