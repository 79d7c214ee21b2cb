// Windows of package files mapped on demand and kept in a small cache shared by every reader and
// every thread, with a bound on the address space they take in all.
//
// Why windows: the library runs inside 32-bit processes, where address space, not disk, is what
// runs out (about 2 GiB for everything the host owns, fragmented by its own modules and heaps). A
// package is up to 2 GiB long and a host may mount many, so no package is mapped whole: a reader
// holds its file open and maps only the parts that loads and directory walks read.
//
// Windows float: a view that a read needs starts at the read's offset rounded down to the
// allocation granularity and is windowSize long (shorter at the end of the file), so any range of
// up to windowSize minus the granularity fits in one view wherever it lies; a range that straddles
// the end of a cached view gets a new view of its own placed at its start. Cached views that
// cover a range serve it, whichever read placed them.
//
// Bound: the bytes of all views mapped at once, those being mapped and unmapped included, never
// exceed the limits' addressBound. A view is held by a reader while it reads (a load's inflate, a
// step of a directory walk) and is never unmapped while held; views nobody holds stay mapped for
// the next read until room is needed, and then the least recently used go first. When every view
// is held and no room is left, or a range is longer than a window, the cache refuses and the
// reader reads the bytes from the file instead (CMappedPackage), so nothing ever waits for a view.
#ifndef RESPACK_PACKAGE_VIEW_CACHE_H_
#define RESPACK_PACKAGE_VIEW_CACHE_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/mapped_views.h"
#include "util/status.h"

namespace respack {

struct ViewCacheLimits {
  // Bytes of one window. Rounded up to a multiple of the allocation granularity when used, and at
  // least one granularity unit.
  uint32_t windowSize = 0;
  // The most bytes all mapped views together may take; at least one window is always allowed.
  uint64_t addressBound = 0;
};

// The limits of the shared cache:
// - 32-bit processes: windows of 16 MiB, at most 256 MiB of views. 256 MiB is an eighth of the
//   address space a plain 32-bit host has; it holds 16 windows, more than the library ever holds
//   at once (10 loads from packages, each holding one view, and one mount's directory walk), so
//   loads never fall back to reading for want of a view, and the rest caches recently read
//   regions. 16 MiB windows keep each map and unmap cheap, and every entry of up to 16 MiB less
//   64 KiB packed (image sets are far smaller) is inflated straight from a view.
// - 64-bit processes: windows of 64 MiB, at most 4 GiB of views. Address space is not scarce
//   there; larger windows map less often and send fewer large entries to the read path.
ViewCacheLimits DefaultViewCacheLimits();

// What the cache has done, for tests and measurements.
struct ViewCacheStats {
  uint64_t mappedBytes = 0;  // bytes of the views mapped now (and being mapped or unmapped)
  // The most mappedBytes has been since the cache was made or its limits were last set.
  uint64_t peakMappedBytes = 0;
  uint32_t views = 0;     // views in the cache now
  uint64_t maps = 0;      // views mapped so far
  uint64_t refusals = 0;  // Hold calls refused: too long for a window, or no room
};

class CViewCache;
struct ViewSlot;  // one cached view (view_cache.cpp)

// One view held by a reader: it stays mapped until Release (or the hold's end). Move-only.
class CViewHold {
 public:
  CViewHold() = default;
  ~CViewHold() { Release(); }
  CViewHold(CViewHold&& other) noexcept { *this = std::move(other); }
  CViewHold& operator=(CViewHold&& other) noexcept;
  CViewHold(const CViewHold&) = delete;
  CViewHold& operator=(const CViewHold&) = delete;

  bool Holds() const { return slot_ != nullptr; }
  // The file offsets the view shows: [Begin, End).
  uint32_t Begin() const { return begin_; }
  uint32_t End() const { return end_; }
  // The byte at file offset `offset`, which must lie in [Begin, End).
  const unsigned char* At(uint32_t offset) const { return data_ + (offset - begin_); }
  // The file offset up to which the view still shows the file's bytes (End, unless another program
  // cut the file short under it: platform::ViewBytesIntact).
  uint32_t IntactEnd() const;
  // Lets the view go (the cache may then unmap it). Harmless when nothing is held.
  void Release();

 private:
  friend class CViewCache;
  ViewSlot* slot_ = nullptr;
  const unsigned char* data_ = nullptr;
  uint32_t begin_ = 0;
  uint32_t end_ = 0;
};

class CViewCache {
 public:
  explicit CViewCache(ViewCacheLimits limits = DefaultViewCacheLimits());
  // Unmaps every view. None may be held any more.
  ~CViewCache();
  CViewCache(const CViewCache&) = delete;
  CViewCache& operator=(const CViewCache&) = delete;

  // The cache every reader uses unless given another: one per process (per copy of the library),
  // never destroyed, and holding nothing once every reader has closed.
  static CViewCache& Shared();

  // Holds a view of `file`, read by `owner` (the reader; views are told apart by it), that shows
  // the `length` bytes at `offset`, which must lie inside the file. A cached view is used when one
  // covers them; otherwise a window is mapped, after unmapping views nobody holds, least recently
  // used first, as far as the bound needs. Refuses, holding nothing:
  // - kTooLarge: the bytes do not fit in one window placed at `offset` rounded down;
  // - kBusy: the views held by readers leave no room for the window under the bound;
  // - kInvalidArgument: a range outside the file, no bytes, or no owner;
  // - the mapping's own failure (platform::MapFileView: kCannotOpen, kNoMemory).
  // A window is mapped through `files` (the file system the reader opened the file with).
  // Safe from any number of threads.
  respack::Status Hold(const platform::ViewedFile& file, const void* owner, uint32_t offset,
                       uint32_t length, CViewHold* out,
                       platform::FileSystem& files = platform::DefaultFileSystem());

  // Unmaps every view that `owner` read through; the reader is closing its file. A view still held
  // stays mapped for its holder and is unmapped later, as any view nobody holds.
  void Forget(const void* owner);

  ViewCacheLimits Limits() const;
  // Changes the limits for the views mapped from now on; views that nobody holds are unmapped until
  // the new bound is kept. For tests and measurements (a tiny window makes entries straddle window
  // edges).
  void SetLimits(ViewCacheLimits limits);
  ViewCacheStats Stats() const;

 private:
  // The window size in use: the limit rounded up to the granularity. Caller holds mutex_.
  uint32_t WindowBytes() const;
  // A slot whose view covers the range, or null. Caller holds mutex_.
  ViewSlot* FindCovering(const void* owner, uint32_t offset, uint32_t length) const;
  // Takes the least recently used slot nobody holds out of the list (its bytes stay counted until
  // unmapped); null when every slot is held. Caller holds mutex_.
  ViewSlot* TakeLeastRecentlyUsedFree();
  // Unmaps and frees a slot taken out of the list, with mutex_ unlocked through `lock`, and
  // uncounts its bytes.
  void Discard(ViewSlot* slot, std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  ViewCacheLimits limits_;
  std::vector<ViewSlot*> slots_;
  uint64_t mappedBytes_ = 0;
  uint64_t clock_ = 0;  // counts uses, for least recently used
  ViewCacheStats stats_;
};

}  // namespace respack

#endif  // RESPACK_PACKAGE_VIEW_CACHE_H_
