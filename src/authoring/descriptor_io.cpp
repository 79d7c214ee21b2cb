/*
 * Loops the platform's descriptor reads and writes until the whole buffer has moved, because one
 * call may move fewer bytes, and adds a bounded seek and a length query.
 */
#include "authoring/descriptor_io.h"

#include "platform/platform.h"

namespace authoring {

int32_t ReadUpTo(int fd, void* buffer, uint32_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    const int32_t got = platform::ReadDescriptor(fd, bytes + done, length - done);
    if (got < 0) return -1;
    // A read of zero means end of file, so the loop stops and reports what arrived, which may be
    // fewer bytes than asked.
    if (got == 0) break;
    done += uint32_t(got);
  }
  return int32_t(done);
}

bool ReadExactly(int fd, void* buffer, uint32_t length) {
  return ReadUpTo(fd, buffer, length) == int32_t(length);
}

bool WriteExactly(int fd, const void* buffer, uint32_t length) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    const int32_t written = platform::WriteDescriptor(fd, bytes + done, length - done);
    // Zero bytes written counts as failure, so the loop cannot spin forever.
    if (written <= 0) return false;
    done += uint32_t(written);
  }
  return true;
}

bool SeekTo(int fd, uint32_t position) {
  // A position above INT32_MAX cannot pass as the signed offset, so it fails before any seek.
  return position <= uint32_t(INT32_MAX) &&
         platform::SeekDescriptor(fd, int32_t(position), platform::SeekOrigin::kBegin) ==
             int32_t(position);
}

int32_t FileLength(int fd) {
  return platform::SeekDescriptor(fd, 0, platform::SeekOrigin::kEnd);
}

}  // namespace authoring
