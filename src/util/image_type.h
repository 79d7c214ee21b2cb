// A guess of an image file's type from its first bytes.
#ifndef RESPACK_UTIL_IMAGE_TYPE_H_
#define RESPACK_UTIL_IMAGE_TYPE_H_

#include <cstdint>

namespace respack {

// Writes "gif", "bmp" or "jpg" into `buffer` when the data starts with the signature of that type
// ('G' 'I', 'B' 'M', or 0xFF 0xD8). At most `bufferSize` bytes are written: with 4 or more the
// three letters and a terminating zero, with 1 to 3 as many letters as fit and no terminating
// zero. Nothing is written for any other data, for fewer than 3 bytes of data, for a bufferSize of
// 0 or less, or for a null buffer or data; the buffer then keeps what it held, so a caller that
// must tell an unknown type apart clears it first.
void SniffImageType(char* buffer, int32_t bufferSize, const void* data, int32_t dataSize);

}  // namespace respack

#endif  // RESPACK_UTIL_IMAGE_TYPE_H_
