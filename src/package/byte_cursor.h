// A read position over a block of bytes that never reads outside it.
#ifndef RESPACK_PACKAGE_BYTE_CURSOR_H_
#define RESPACK_PACKAGE_BYTE_CURSOR_H_

#include <cstdint>

namespace respack {

class CByteCursor {
 public:
  void Reset(const unsigned char* data, uint32_t size) {
    data_ = data;
    size_ = size;
    position_ = 0;
  }

  // Moves to `position` when it is at most the size (the size itself is valid); otherwise the
  // position stays where it was. True when it moved.
  bool SetPosition(uint32_t position);
  // Copies `width` bytes and advances past them when they all lie inside; otherwise copies nothing
  // and stays. True when it read.
  bool ReadFixed(void* destination, uint32_t width);
  // SetPosition(position + count), without wrapping past 2^32.
  bool Skip(uint32_t count);
  // True when `count` bytes starting at the current position lie inside.
  bool HasBytes(uint32_t count) const { return count <= size_ - position_; }

  const unsigned char* Current() const { return data_ + position_; }
  uint32_t Position() const { return position_; }
  uint32_t Size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
};

}  // namespace respack

#endif  // RESPACK_PACKAGE_BYTE_CURSOR_H_
