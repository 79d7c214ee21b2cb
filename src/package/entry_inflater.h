// Inflates one package entry: a zlib stream into a buffer of exactly the entry's recorded size.
#ifndef RESPACK_PACKAGE_ENTRY_INFLATER_H_
#define RESPACK_PACKAGE_ENTRY_INFLATER_H_

#include <cstddef>
#include <string>

#include "util/status.h"

struct libdeflate_decompressor;

namespace respack {

// What an inflation came to. Everything but kOk refuses the entry; the destination then holds
// unspecified bytes.
enum class InflateStatus {
  // The stream inflated to exactly the expected number of bytes and its Adler-32 checksum matches.
  // Bytes after the end of the stream are ignored, as zlib's own one-call inflation ignores them.
  kOk,
  // Not a zlib stream, damaged deflate data, a stream cut off before its end, or a checksum that
  // does not match the inflated bytes.
  kBadData,
  // The stream ends before producing the expected number of bytes.
  kShortOutput,
  // The stream would produce more bytes than expected: the destination has no room for them.
  // A stream cut off may show as this or kShortOutput rather than kBadData: its last bytes are
  // taken for the checksum, and the deflate data before them may decode to some other length.
  kLongOutput,
  // No decompressor could be allocated (out of memory). Nothing was inflated; a later call tries
  // to allocate again.
  kNoDecompressor,
  // The packed bytes do not lie inside the package's data region (after its header, before its
  // directory, inside the file), or no longer do (another program cut the mounted file short).
  // Reported by CMappedPackage::ReadEntry, which
  // refuses such an entry before inflating anything, or after the inflate when the cut came
  // during it; Inflate never returns it.
  kOutsideFile,
  // The recorded size is 2 GiB or more: beyond any package's offsets and any stream. Like the two
  // below, decided by CheckEntryBytes (package/package_check.h) before anything is inflated;
  // Inflate never returns it.
  kTooLarge,
  // The recorded size is more than the packed bytes can inflate to (kMaxInflateRatio times their
  // count), so the entry is refused before a buffer of that size is asked for.
  kImplausibleSize,
  // No buffer could be allocated for packed bytes that CMappedPackage::ReadEntry reads from the
  // file (out of memory). Nothing was inflated; Inflate never returns it.
  kNoMemory,
};

// A short text for a status, for messages ("checksum or data damaged", ...). Never null.
const char* DescribeInflateStatus(InflateStatus status);

// The verdict as a status about the entry `subject`, for callers that report it rather than word
// each kind (the tool words each one from the verdict itself): success for kOk, kNoMemory when
// memory ran short (kNoDecompressor, kNoMemory: the entry may be sound, try again), kDamaged for
// every verdict on the entry's own bytes or record.
respack::Status InflateFailureStatus(InflateStatus status, std::string subject);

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
  // bytes; nothing is written past them. `destination` may be null when `expectedSize` is 0 (a
  // null destination with a nonzero size has no room: kLongOutput), and `packed` when `packedSize`
  // is 0 (that is kBadData: even an empty entry is a non-empty zlib stream).
  InflateStatus Inflate(const void* packed, size_t packedSize, void* destination,
                        size_t expectedSize);

 private:
  libdeflate_decompressor* decompressor_ = nullptr;
};

}  // namespace respack

#endif  // RESPACK_PACKAGE_ENTRY_INFLATER_H_
