#include "authoring/level_compressor.h"

#include <libdeflate.h>

namespace respack {

namespace authoring {

CLevelCompressor::CLevelCompressor(int level) : compressor_(libdeflate_alloc_compressor(level)) {}

CLevelCompressor::~CLevelCompressor() {
  libdeflate_free_compressor(compressor_);
}

size_t CLevelCompressor::Bound(size_t size) {
  // A null compressor (its allocation failed) is allowed: the bound then holds for any level.
  return libdeflate_zlib_compress_bound(compressor_, size);
}

size_t CLevelCompressor::Compress(const unsigned char* in, size_t size, unsigned char* out,
                                  size_t room) {
  if (compressor_ == nullptr) return 0;
  return libdeflate_zlib_compress(compressor_, in, size, out, room);
}

}  // namespace authoring

}  // namespace respack
