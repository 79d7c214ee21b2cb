#include "level_compressor.h"

#include <libdeflate.h>

namespace respack::tool {

bool ParseLevel(const std::string& text, int& level) {
  if (text.empty() || text.size() > 2) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < kLeastLevel || value > kMostLevel) return false;
  level = value;
  return true;
}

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

}  // namespace respack::tool
