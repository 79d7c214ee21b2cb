// Packing entries at a chosen compression level with libdeflate's compressor, which writes ordinary
// zlib streams (any reader of packages inflates them), usually smaller and sooner than zlib's.
#ifndef RESPACK_AUTHORING_LEVEL_COMPRESSOR_H_
#define RESPACK_AUTHORING_LEVEL_COMPRESSOR_H_

#include <cstddef>

#include "authoring/packed_file.h"

struct libdeflate_compressor;

namespace respack {

namespace authoring {

// The levels a compressor takes: 1 (fastest) to 12 (smallest).
constexpr int kLeastLevel = 1;
constexpr int kMostLevel = 12;

// One libdeflate compressor. A compressor may serve one thread at a time only: threads that pack
// at once need one object each.
class CLevelCompressor : public CEntryCompressor {
 public:
  // `level` from kLeastLevel to kMostLevel. The compressor's memory is allocated here; when that
  // fails, Compress fails for every content.
  explicit CLevelCompressor(int level);
  ~CLevelCompressor() override;
  CLevelCompressor(const CLevelCompressor&) = delete;
  CLevelCompressor& operator=(const CLevelCompressor&) = delete;

  size_t Bound(size_t size) override;
  size_t Compress(const unsigned char* in, size_t size, unsigned char* out, size_t room) override;

 private:
  libdeflate_compressor* compressor_;
};

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_LEVEL_COMPRESSOR_H_
