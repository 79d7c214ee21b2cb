#include "package/view_cache.h"

#include <algorithm>
#include <new>

namespace respack {

// One cached view. `holds` is raised only under the cache's lock and lowered without it (a hold's
// release takes no lock), so a slot seen with no holds under the lock stays free until the lock is
// let go.
struct ViewSlot {
  const void* owner = nullptr;
  platform::FileView view;
  std::atomic<uint32_t> holds{0};
  uint64_t lastUse = 0;
};

ViewCacheLimits DefaultViewCacheLimits() {
  ViewCacheLimits limits;
  if (sizeof(void*) <= 4) {
    limits.windowSize = 16u << 20;
    limits.addressBound = uint64_t(256) << 20;
  } else {
    limits.windowSize = 64u << 20;
    limits.addressBound = uint64_t(4) << 30;
  }
  return limits;
}

CViewHold& CViewHold::operator=(CViewHold&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    data_ = other.data_;
    begin_ = other.begin_;
    end_ = other.end_;
    other.slot_ = nullptr;
    other.data_ = nullptr;
    other.begin_ = other.end_ = 0;
  }
  return *this;
}

uint32_t CViewHold::IntactEnd() const {
  return slot_ == nullptr ? begin_ : begin_ + platform::ViewBytesIntact(slot_->view);
}

void CViewHold::Release() {
  if (slot_ == nullptr) return;
  // Release: every read of the view made through this hold comes before the cache may unmap it.
  slot_->holds.fetch_sub(1, std::memory_order_release);
  slot_ = nullptr;
  data_ = nullptr;
  begin_ = end_ = 0;
}

CViewCache::CViewCache(ViewCacheLimits limits) : limits_(limits) {}

CViewCache::~CViewCache() {
  for (ViewSlot* slot : slots_) {
    platform::UnmapFileView(&slot->view);
    delete slot;
  }
}

CViewCache& CViewCache::Shared() {
  // Never destroyed: readers may close their files in any static destructor (the library's holder
  // destroys the manager at unload, in whatever order it was made relative to this cache). Once
  // every reader has closed, the cache holds no view and no heap memory (Forget gives the list's
  // storage back), so nothing is left behind.
  alignas(CViewCache) static unsigned char storage[sizeof(CViewCache)];
  static CViewCache* const cache = new (storage) CViewCache();
  return *cache;
}

uint32_t CViewCache::WindowBytes() const {
  const uint32_t alignment = platform::ViewAlignment();
  const uint64_t largest = UINT32_MAX & ~uint64_t(alignment - 1);
  const uint64_t rounded = (uint64_t(limits_.windowSize) + alignment - 1) / alignment * alignment;
  return uint32_t(std::min(std::max<uint64_t>(rounded, alignment), largest));
}

ViewSlot* CViewCache::FindCovering(const void* owner, uint32_t offset, uint32_t length) const {
  for (ViewSlot* slot : slots_) {
    if (slot->owner == owner && offset >= slot->view.offset &&
        uint64_t(offset) + length <= uint64_t(slot->view.offset) + slot->view.length) {
      return slot;
    }
  }
  return nullptr;
}

ViewSlot* CViewCache::TakeLeastRecentlyUsedFree() {
  auto oldest = slots_.end();
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    // Acquire: pairs with the release of the last hold, so the holder's reads come first.
    if ((*it)->holds.load(std::memory_order_acquire) != 0) continue;
    if (oldest == slots_.end() || (*it)->lastUse < (*oldest)->lastUse) oldest = it;
  }
  if (oldest == slots_.end()) return nullptr;
  ViewSlot* const slot = *oldest;
  slots_.erase(oldest);
  return slot;
}

void CViewCache::Discard(ViewSlot* slot, std::unique_lock<std::mutex>& lock) {
  const uint32_t length = slot->view.length;
  lock.unlock();
  platform::UnmapFileView(&slot->view);
  delete slot;
  lock.lock();
  mappedBytes_ -= length;
}

respack::Status CViewCache::Hold(const platform::ViewedFile& file, const void* owner,
                                 uint32_t offset, uint32_t length, CViewHold* out,
                                 platform::FileSystem& files) {
  using respack::Status;
  using respack::StatusCode;
  out->Release();
  if (owner == nullptr || length == 0 || offset > file.size || length > file.size - offset) {
    return Status(StatusCode::kInvalidArgument, "");
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const uint32_t alignment = platform::ViewAlignment();
  const uint32_t start = offset & ~(alignment - 1);
  uint32_t viewLength = 0;
  for (;;) {
    if (ViewSlot* slot = FindCovering(owner, offset, length)) {
      slot->holds.fetch_add(1, std::memory_order_relaxed);
      slot->lastUse = ++clock_;
      lock.unlock();
      out->slot_ = slot;
      out->begin_ = slot->view.offset;
      out->end_ = slot->view.offset + slot->view.length;
      out->data_ = slot->view.data;
      return Status();
    }
    viewLength = std::min(WindowBytes(), file.size - start);
    if (uint64_t(offset - start) + length > viewLength) {
      ++stats_.refusals;
      return Status(StatusCode::kTooLarge, "");
    }
    // At least one window is always allowed, so that a bound set below one window still reads.
    const uint64_t bound = std::max<uint64_t>(limits_.addressBound, WindowBytes());
    if (mappedBytes_ + viewLength <= bound) break;
    ViewSlot* victim = TakeLeastRecentlyUsedFree();
    if (victim == nullptr) {
      ++stats_.refusals;
      return Status(StatusCode::kBusy, "");
    }
    // Unmapped with the lock let go; another thread may map the same window meanwhile, so the
    // search runs again.
    Discard(victim, lock);
  }
  // The bytes are counted before the view exists, so that threads mapping at once never take more
  // than the bound between them.
  mappedBytes_ += viewLength;
  stats_.peakMappedBytes = std::max(stats_.peakMappedBytes, mappedBytes_);
  lock.unlock();

  ViewSlot* slot = new (std::nothrow) ViewSlot();
  Status mapped = slot == nullptr ? Status(StatusCode::kNoMemory, "")
                                  : files.MapFileView(file, start, viewLength, &slot->view);
  lock.lock();
  if (!mapped) {
    mappedBytes_ -= viewLength;
    lock.unlock();
    delete slot;
    return mapped;
  }
  slot->owner = owner;
  slot->holds.store(1, std::memory_order_relaxed);
  slot->lastUse = ++clock_;
  try {
    slots_.push_back(slot);
  } catch (...) {
    // No memory to list the view: it goes again and the read is refused (the reader then reads the
    // bytes from the file).
    Discard(slot, lock);
    return Status(StatusCode::kNoMemory, "");
  }
  ++stats_.maps;
  lock.unlock();
  out->slot_ = slot;
  out->begin_ = start;
  out->end_ = start + viewLength;
  out->data_ = slot->view.data;
  return Status();
}

void CViewCache::Forget(const void* owner) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (size_t i = 0; i < slots_.size();) {
    if (slots_[i]->owner != owner) {
      ++i;
      continue;
    }
    ViewSlot* const slot = slots_[i];
    if (slot->holds.load(std::memory_order_acquire) != 0) {
      // Still held (a walk the reader's user kept past its Close): the view stays mapped for its
      // holder, who reads it without the file, and belongs to nobody from now on, so that no later
      // reader at the same address takes it for its own. It goes when room is needed after its
      // release.
      slot->owner = nullptr;
      ++i;
      continue;
    }
    slots_.erase(slots_.begin() + std::ptrdiff_t(i));
    Discard(slot, lock);
  }
  if (slots_.empty()) std::vector<ViewSlot*>().swap(slots_);
}

ViewCacheLimits CViewCache::Limits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return limits_;
}

void CViewCache::SetLimits(ViewCacheLimits limits) {
  std::unique_lock<std::mutex> lock(mutex_);
  limits_ = limits;
  const uint64_t bound = std::max<uint64_t>(limits_.addressBound, WindowBytes());
  while (mappedBytes_ > bound) {
    ViewSlot* victim = TakeLeastRecentlyUsedFree();
    if (victim == nullptr) break;  // the rest goes as it comes free and room is needed
    Discard(victim, lock);
  }
  stats_.peakMappedBytes = mappedBytes_;
}

ViewCacheStats CViewCache::Stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ViewCacheStats stats = stats_;
  stats.mappedBytes = mappedBytes_;
  stats.views = uint32_t(slots_.size());
  return stats;
}

}  // namespace respack
