/*
 * Walks a package's directory held in memory and inflates its entries with zlib or libdeflate. The
 * constructor reads the entry count and directory offset from the header. Each Next call decodes
 * one record, checks it against the buffer, and advances to the next. Any out-of-range field sets
 * failed_, after which Next always returns false.
 */
#include "package_walk.h"

#include <libdeflate.h>
#include <zlib.h>

#include "package/package_format.h"

using namespace respack;

namespace bench {

PackageWalk::PackageWalk(const unsigned char* data, uint32_t size) : data_(data), size_(size) {
  if (size < kPackageHeaderSize) {
    failed_ = true;
    return;
  }
  // Entry count is at byte 4 and directory offset at byte 8, both little-endian.
  entryCount_ = int32_t(LoadLittleEndian32(data + 4));
  position_ = LoadLittleEndian32(data + 8);
}

bool PackageWalk::Next(PackedEntry* out) {
  if (failed_ || index_ >= entryCount_) return false;
  // Bounds are checked in 64 bits, so no field of a damaged record can wrap them.
  if (uint64_t(position_) + 2 > size_) {
    failed_ = true;
    return false;
  }
  const uint32_t nameLength = LoadLittleEndian16(data_ + position_);
  // A record is a 16-bit name length, the name bytes, then four 32-bit fields; words is where
  // those fields start.
  const uint64_t words = uint64_t(position_) + 2 + nameLength;
  if (words + 16 > size_) {
    failed_ = true;
    return false;
  }
  const unsigned char* record = data_ + words;  // flags, offset, size, packedSize
  const uint32_t offset = LoadLittleEndian32(record + 4);
  out->size = LoadLittleEndian32(record + 8);
  out->packedSize = LoadLittleEndian32(record + 12);
  if (uint64_t(offset) + out->packedSize > size_) {
    failed_ = true;
    return false;
  }
  out->packed = data_ + offset;
  // The narrowing is lossless, since words + 16 was checked not to exceed size_, a 32-bit value.
  position_ = uint32_t(words + 16);
  ++index_;
  return true;
}

bool InflateWithZlib(const PackedEntry& entry, unsigned char* out, uint32_t capacity) {
  if (entry.size > capacity) return false;
  // uncompress takes length as the output capacity and writes back the byte count produced.
  // Comparing it with entry.size rejects streams that inflate short.
  uLongf length = entry.size;
  return uncompress(out, &length, entry.packed, entry.packedSize) == Z_OK && length == entry.size;
}

bool InflateWithLibdeflate(libdeflate_decompressor* decompressor, const PackedEntry& entry,
                           unsigned char* out, uint32_t capacity) {
  if (entry.size > capacity) return false;
  // No length pointer: libdeflate then succeeds only when the output is exactly entry.size bytes.
  return libdeflate_zlib_decompress(decompressor, entry.packed, entry.packedSize, out, entry.size,
                                    nullptr) == LIBDEFLATE_SUCCESS;
}

}  // namespace bench
