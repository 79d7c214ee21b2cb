#include "stream/memory_stream.h"

#include <cstdlib>
#include <cstring>

#include "package/entry_location.h"
#include "package/mapped_package.h"

namespace respack {

CMemoryStream::~CMemoryStream() {
  std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
}

// The block only grows: a smaller entry reuses it as it is, so that opening entry after entry
// allocates nothing once the block is large enough. Close gives back a block above
// kMaxKeptBlockSize (4 MiB), so one large entry does not pin its memory for the manager's life.
bool CMemoryStream::EnsureCapacity(int32_t needed) {
  if (capacity_ >= needed) return true;
  std::free(buffer_);
  buffer_ = static_cast<unsigned char*>(std::malloc(size_t(needed)));
  capacity_ = buffer_ != nullptr ? needed : 0;
  return buffer_ != nullptr;
}

void CMemoryStream::Close() {
  if (capacity_ > kMaxKeptBlockSize) {
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    size_ = 0;  // nothing is left to show
    position_ = 0;
  }
  CStream::Close();
}

bool CMemoryStream::Open(const EntryLocation* entry, int flags) {
  // Flags 0 would leave an open stream looking idle to the pool; an open stream belongs to its
  // holder until Close.
  if (entry == nullptr || entry->reader == nullptr || flags == 0 || flags_ != 0) return false;
  // Whatever happens below, the old content is gone from view: the inflation may write into the
  // block, or the block may be replaced or lost.
  size_ = 0;
  position_ = 0;
  // The entry is judged before the block grows: the block is kept for the stream's life, so a
  // damaged size must not make it grow, and a size of 2 GiB or more would not fit its signed
  // capacity. ReadEntry applies the same rule again, as it does for every caller.
  if (!entry->reader->CheckEntry(entry->offset, entry->size, entry->packedSize)) return false;
  const int32_t size = int32_t(entry->size);
  if (!EnsureCapacity(size)) return false;
  if (!entry->reader->ReadEntry(inflater_, buffer_, entry->size, entry->offset,
                                entry->packedSize)) {
    return false;
  }
  size_ = size;
  flags_ = flags;
  return true;
}

unsigned int CMemoryStream::Read(void* buffer, unsigned int length) {
  if (buffer == nullptr || position_ < 0 || position_ >= size_) return 0;
  const unsigned available = unsigned(size_ - position_);
  const unsigned count = length < available ? length : available;
  if (count == 0) return 0;
  std::memcpy(buffer, buffer_ + position_, count);
  position_ += int32_t(count);
  return count;
}

bool CMemoryStream::Write(const void*, unsigned int) {
  return false;
}

int CMemoryStream::Seek(int offset, int origin) {
  // Wrapping arithmetic, as 32-bit positions do; unsigned so that no overflow is undefined.
  if (origin == STREAM_SEEK_SET) {
    position_ = offset;
  } else if (origin == STREAM_SEEK_CUR) {
    position_ = int32_t(uint32_t(position_) + uint32_t(offset));
  } else {
    // Any other origin counts from the end by subtracting the offset, where the disk stream adds
    // it (as fseek does). This is the memory stream's defined behaviour, not a slip: a caller that
    // seeks from the end passes the distance its stream kind expects, and making the two kinds
    // agree would send such a caller to the wrong place.
    position_ = int32_t(uint32_t(size_) - uint32_t(offset));
  }
  return position_;
}

bool CMemoryStream::IsEof() {
  return position_ >= size_;
}

}  // namespace respack
