#include "stream/disk_stream.h"

#include "platform/platform.h"

namespace respack {

CDiskStream::~CDiskStream() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CDiskStream::Open(const char* path, int flags) {
  // Flags 0 would leave an open stream looking idle to the pool, and a stream that already holds a
  // file would lose it.
  if (path == nullptr || flags == 0 || file_ != nullptr) return false;
  char mode[3] = {'r', 'b', '\0'};
  if (flags & OPEN_WRITE) mode[0] = 'w';
  if (flags & OPEN_TEXT) mode[1] = 't';
  std::FILE* file = platform::OpenStdioFile(path, mode);
  if (file == nullptr) return false;
  flags_ = flags;
  file_ = file;
  std::fseek(file_, 0, SEEK_END);
  size_ = int32_t(std::ftell(file_));
  std::fseek(file_, 0, SEEK_SET);
  return true;
}

void CDiskStream::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  CStream::Close();
}

unsigned int CDiskStream::Read(void* buffer, unsigned int length) {
  if (file_ == nullptr || buffer == nullptr) return 0;
  return unsigned(std::fread(buffer, 1, length, file_));
}

// An empty write is false: it writes no block, and fwrite's count of blocks written (0) is passed
// on as it is rather than reported as a write that happened.
bool CDiskStream::Write(const void* buffer, unsigned int length) {
  if (file_ == nullptr || buffer == nullptr || std::fwrite(buffer, length, 1, file_) != 1)
    return false;
  return std::fflush(file_) == 0;
}

int CDiskStream::Seek(int offset, int origin) {
  if (file_ == nullptr) return -1;
  // Any other origin is fseek's SEEK_END: the offset is added to the end. The memory stream
  // subtracts it instead; the difference is deliberate (see CMemoryStream::Seek).
  const int whence = origin == STREAM_SEEK_SET   ? SEEK_SET
                     : origin == STREAM_SEEK_CUR ? SEEK_CUR
                                                 : SEEK_END;
  std::fseek(file_, offset, whence);
  return int(std::ftell(file_));
}

bool CDiskStream::IsEof() {
  return file_ == nullptr || std::feof(file_) != 0;
}

}  // namespace respack
