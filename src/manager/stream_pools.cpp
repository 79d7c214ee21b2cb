#include "manager/stream_pools.h"

namespace respack {

void CStreamPools::Adopt(bool memory) {
  const int pool = memory ? 1 : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  holders_[pool].bySlot.assign(pools_[pool].size(), std::thread::id());
  for (CStream* stream : pools_[pool]) {
    if (stream != nullptr) stream->SetLender(this);
  }
}

CStream* CStreamPools::TakeIdle(int pool, std::thread::id self) {
  const std::vector<CStream*>& streams = pools_[pool];
  for (size_t slot = 0; slot < streams.size(); ++slot) {
    if (streams[slot] != nullptr && streams[slot]->TryLend()) {
      holders_[pool].bySlot[slot] = self;
      return streams[slot];
    }
  }
  return nullptr;
}

bool CStreamPools::HoldsAny(std::thread::id self) const {
  for (const Holders& holders : holders_) {
    for (const std::thread::id& holder : holders.bySlot) {
      if (holder == self) return true;
    }
  }
  return false;
}

bool CStreamPools::AnyLent(int pool) const {
  for (const std::thread::id& holder : holders_[pool].bySlot) {
    if (holder != std::thread::id()) return true;
  }
  return false;
}

CStream* CStreamPools::Lend(bool memory) {
  const int pool = memory ? 1 : 0;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (CStream* stream = TakeIdle(pool, self)) return stream;
    // Waiting is for a stream that another thread will give back, and only for a caller that holds
    // none itself (see the class comment): otherwise the answer is no stream, at once.
    if (HoldsAny(self) || !AnyLent(pool)) return nullptr;
    Holders& holders = holders_[pool];
    ++holders.waiting;
    holders.returned.wait(lock);
    --holders.waiting;
  }
}

size_t CStreamPools::Waiting(bool memory) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holders_[memory ? 1 : 0].waiting;
}

void CStreamPools::GiveBack(CStream* stream) {
  int woken = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int pool = 0; pool < 2 && woken < 0; ++pool) {
      const std::vector<CStream*>& streams = pools_[pool];
      for (size_t slot = 0; slot < streams.size(); ++slot) {
        if (streams[slot] != stream) continue;
        holders_[pool].bySlot[slot] = std::thread::id();
        if (holders_[pool].waiting > 0) woken = pool;
        break;
      }
    }
    stream->EndLoan();
  }
  // Each stream given back wakes one waiter, which takes it unless a caller that came in meanwhile
  // took it first; that caller's own Close then wakes a waiter again. Woken outside the lock, so
  // that the waiter does not wake only to wait for the lock.
  if (woken >= 0) holders_[woken].returned.notify_one();
}

}  // namespace respack
