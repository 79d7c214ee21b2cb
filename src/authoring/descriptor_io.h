// Whole reads and writes over the platform's descriptor I/O, which, like the C runtime's, may move
// fewer bytes than asked.
#ifndef RESPACK_AUTHORING_DESCRIPTOR_IO_H_
#define RESPACK_AUTHORING_DESCRIPTOR_IO_H_

#include <cstdint>

namespace authoring {

// Reads until `length` bytes are in or the file ends. The bytes read, or -1 on an error.
int32_t ReadUpTo(int fd, void* buffer, uint32_t length);
// True when exactly `length` bytes were read.
bool ReadExactly(int fd, void* buffer, uint32_t length);
// True when all `length` bytes were written.
bool WriteExactly(int fd, const void* buffer, uint32_t length);
// True when the position is now `position` (which must lie below 2 GiB).
bool SeekTo(int fd, uint32_t position);
// The file's length, or -1 on an error. Moves the position to the end.
int32_t FileLength(int fd);

}  // namespace authoring

#endif  // RESPACK_AUTHORING_DESCRIPTOR_IO_H_
