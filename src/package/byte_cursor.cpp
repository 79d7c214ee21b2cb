/*
 * Bounds-checked moves and copies for CByteCursor; a call that fails leaves the position where it
 * was.
 */
#include "package/byte_cursor.h"

#include <cstring>

namespace respack {

bool CByteCursor::SetPosition(uint32_t position) {
  if (position > size_) return false;
  position_ = position;
  return true;
}

bool CByteCursor::ReadFixed(void* destination, uint32_t width) {
  // HasBytes subtracts instead of adding, so a huge width cannot wrap.
  if (!HasBytes(width)) return false;
  if (width != 0) std::memcpy(destination, data_ + position_, width);
  position_ += width;
  return true;
}

bool CByteCursor::Skip(uint32_t count) {
  if (!HasBytes(count)) return false;
  position_ += count;
  return true;
}

}  // namespace respack
