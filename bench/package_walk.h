// The least a reader of a package must do, written for the benchmarks that measure how fast a
// package could be read at best: walk the directory of a package held in memory and inflate an
// entry with zlib or with libdeflate. Deliberately separate from the library's reader, which is
// what gets measured against it.
#ifndef RESPACK_BENCH_PACKAGE_WALK_H_
#define RESPACK_BENCH_PACKAGE_WALK_H_

#include <cstdint>

struct libdeflate_decompressor;

namespace bench {

// One entry as its directory record gives it, with its packed bytes inside the package's bytes.
struct PackedEntry {
  const unsigned char* packed = nullptr;
  uint32_t packedSize = 0;
  uint32_t size = 0;  // bytes once inflated
};

// A walk over the directory records of a package held in memory (a mapping of the whole file).
// Names are skipped, not read. A record or packed bytes that would lie outside the package's bytes
// end the walk as a failure.
class PackageWalk {
 public:
  // Reads the header of the package in `data` (`size` bytes); a package shorter than its header
  // fails at once.
  PackageWalk(const unsigned char* data, uint32_t size);

  // The next entry in directory order into `out`; false when there is none left or the walk failed.
  bool Next(PackedEntry* out);
  // True when the walk stopped at a damaged header or record rather than after the last entry.
  bool failed() const { return failed_; }
  int32_t entry_count() const { return entryCount_; }

 private:
  const unsigned char* data_;
  uint32_t size_;
  uint32_t position_ = 0;  // of the next directory record
  int32_t entryCount_ = 0;
  int32_t index_ = 0;  // entries returned so far
  bool failed_ = false;
};

// Inflates `entry` into `out` (`capacity` bytes) with zlib's uncompress; true when exactly
// entry.size bytes came out.
bool InflateWithZlib(const PackedEntry& entry, unsigned char* out, uint32_t capacity);

// The same with libdeflate and a decompressor the caller keeps across calls.
bool InflateWithLibdeflate(libdeflate_decompressor* decompressor, const PackedEntry& entry,
                           unsigned char* out, uint32_t capacity);

}  // namespace bench

#endif  // RESPACK_BENCH_PACKAGE_WALK_H_
