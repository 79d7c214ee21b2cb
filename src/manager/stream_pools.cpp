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
  // No stream is idle while callers wait: GiveBack hands each one to a waiter. So this finds one
  // only when no earlier caller is waiting for it.
  if (CStream* stream = TakeIdle(pool, self)) return stream;
  // Waiting is for a stream that another thread will give back, and only for a caller that holds
  // none itself (see the class comment): otherwise the answer is no stream, at once.
  if (HoldsAny(self) || !AnyLent(pool)) return nullptr;
  Holders& holders = holders_[pool];
  Waiter waiter;
  waiter.self = self;
  (holders.last != nullptr ? holders.last->next : holders.first) = &waiter;
  holders.last = &waiter;
  ++holders.waiting;
  waiter.woken.wait(lock, [&waiter] { return waiter.handed != nullptr; });
  return waiter.handed;  // GiveBack has taken the waiter off the queue and noted it as the holder
}

size_t CStreamPools::Waiting(bool memory) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holders_[memory ? 1 : 0].waiting;
}

void CStreamPools::GiveBack(CStream* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int pool = 0; pool < 2; ++pool) {
    const std::vector<CStream*>& streams = pools_[pool];
    for (size_t slot = 0; slot < streams.size(); ++slot) {
      if (streams[slot] != stream) continue;
      Holders& holders = holders_[pool];
      holders.bySlot[slot] = std::thread::id();
      stream->EndLoan();
      // Straight to the caller that has waited longest, lent as TakeIdle would lend it. It is
      // woken under the lock: the waiter lives on its own stack, and may leave the moment it sees
      // its stream.
      Waiter* waiter = holders.first;
      if (waiter == nullptr || !stream->TryLend()) return;
      holders.first = waiter->next;
      if (holders.first == nullptr) holders.last = nullptr;
      --holders.waiting;
      holders.bySlot[slot] = waiter->self;
      waiter->handed = stream;
      waiter->woken.notify_one();
      return;
    }
  }
  stream->EndLoan();  // not a stream of these pools
}

}  // namespace respack
