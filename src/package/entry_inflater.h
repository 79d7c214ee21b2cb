// Inflates one package entry: a zlib stream into a buffer of exactly the entry's recorded size.
#ifndef RESPACK_PACKAGE_ENTRY_INFLATER_H_
#define RESPACK_PACKAGE_ENTRY_INFLATER_H_

#include <cstddef>

#include "util/status.h"

struct libdeflate_decompressor;

namespace respack {

// Owns one decompressor and inflates entries with it. The decompressor is allocated once, by
// Prepare or else by the first Inflate, and reused for every later entry, so inflating allocates
// nothing after that. One inflater serves one thread at a time; give each thread (or each pooled
// stream) its own.
class CEntryInflater {
 public:
  CEntryInflater() = default;
  ~CEntryInflater();
  CEntryInflater(CEntryInflater&& other) noexcept;
  CEntryInflater& operator=(CEntryInflater&& other) noexcept;
  CEntryInflater(const CEntryInflater&) = delete;
  CEntryInflater& operator=(const CEntryInflater&) = delete;

  // Allocates the decompressor now unless it exists; false when it cannot be allocated (Inflate
  // then tries again).
  bool Prepare();
  bool IsPrepared() const { return decompressor_ != nullptr; }

  // Inflates the zlib stream in the `packedSize` bytes at `packed` into `destination`, which has
  // room for `expectedSize` bytes, and succeeds only when the stream yields exactly `expectedSize`
  // bytes and its Adler-32 checksum matches; bytes after the end of the stream are ignored, as
  // zlib's own one-call inflation ignores them. Nothing is written past `expectedSize` bytes; on
  // failure the destination holds unspecified bytes. The status has no subject (the inflater
  // does not know the entry's name) and is one of:
  // - kDamaged with kBadData: not a zlib stream, damaged deflate data, a stream cut off before its
  //   end, or a checksum that does not match;
  // - kDamaged with kShortOutput: the stream ends before producing `expectedSize` bytes;
  // - kDamaged with kLongOutput: the stream would produce more bytes than that. A stream cut off
  //   may show as this or kShortOutput rather than kBadData: its last bytes are taken for the
  //   checksum, and the deflate data before them may decode to some other length;
  // - kNoMemory with kNoDecompressor: no decompressor could be allocated. Nothing was inflated;
  //   a later call tries to allocate again.
  // `destination` may be null when `expectedSize` is 0 (a null destination with a nonzero size
  // has no room: kLongOutput), and `packed` when `packedSize` is 0 (that is kBadData: even an
  // empty entry is a non-empty zlib stream).
  respack::Status Inflate(const void* packed, size_t packedSize, void* destination,
                          size_t expectedSize);

 private:
  libdeflate_decompressor* decompressor_ = nullptr;
};

}  // namespace respack

#endif  // RESPACK_PACKAGE_ENTRY_INFLATER_H_
