#include "manager/stream_pools.h"

namespace respack {

void CStreamPools::Adopt(bool memory) {
  const int pool = memory ? 1 : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  holders_[pool].bySlot.assign(pools_[pool].size(), std::thread::id());
  for (CStream* stream : pools_[pool]) {
    if (stream != nullptr) CStreamLender::Adopt(*stream);
  }
}

CStream* CStreamPools::TakeIdle(int pool, std::thread::id self) {
  const std::vector<CStream*>& streams = pools_[pool];
  for (size_t slot = 0; slot < streams.size(); ++slot) {
    if (streams[slot] != nullptr && TryLend(*streams[slot])) {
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

// By the holders alone: a lent stream's flags belong to its holder, who may be opening it.
bool CStreamPools::AnyIdle(int pool) const {
  for (size_t slot = 0; slot < pools_[pool].size(); ++slot) {
    if (pools_[pool][slot] != nullptr && holders_[pool].bySlot[slot] == std::thread::id()) {
      return true;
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

void CStreamPools::Enqueue(Holders& holders, Waiter* waiter) {
  (holders.last != nullptr ? holders.last->next : holders.first) = waiter;
  holders.last = waiter;
  ++holders.waiting;
}

void CStreamPools::Dequeue(Holders& holders, Waiter* waiter) {
  Waiter* before = nullptr;
  for (Waiter* at = holders.first; at != waiter; at = at->next) before = at;
  (before != nullptr ? before->next : holders.first) = waiter->next;
  if (holders.last == waiter) holders.last = before;
  --holders.waiting;
}

void CStreamPools::Nudge(Holders& holders) {
  if (holders.first == nullptr) return;
  holders.first->nudged = true;
  holders.first->woken.notify_one();
}

CStream* CStreamPools::Lend(bool memory) {
  const int pool = memory ? 1 : 0;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  if (CStream* stream = TakeIdle(pool, self)) return stream;
  // Waiting is for a stream that another thread will give back, and only for a caller that holds
  // none itself (see the class comment): otherwise the answer is no stream, at once.
  if (HoldsAny(self) || !AnyLent(pool)) return nullptr;
  Holders& holders = holders_[pool];
  Waiter waiter;
  waiter.self = self;
  Enqueue(holders, &waiter);
  for (;;) {
    waiter.woken.wait(lock, [&waiter] { return waiter.handed != nullptr || waiter.nudged; });
    // Handed over: GiveBack has taken the waiter off the queue and noted it as the holder.
    if (waiter.handed != nullptr) return waiter.handed;
    waiter.nudged = false;
    CStream* stream = TakeIdle(pool, self);
    if (stream == nullptr) continue;  // a caller that came meanwhile took it; wait on, still first
    Dequeue(holders, &waiter);
    // More than one stream may have come back while this waiter woke: the next one looks too.
    if (AnyIdle(pool)) Nudge(holders);
    return stream;
  }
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
      EndLoan(*stream);
      Waiter* first = holders.first;
      if (first == nullptr) return;
      // The first waiter is woken to take the stream, in a race with callers that come meanwhile
      // (the thread that gave it back, loading again, often wins: it is already running). Once it
      // has let kPassesBeforeHandOver streams go by, the next is handed to it: lent as TakeIdle
      // would lend it, and reserved for it until it wakes. Waiters are woken under the lock: each
      // lives on its own stack, and may leave the moment it sees its stream.
      if (first->passes < kPassesBeforeHandOver || !TryLend(*stream)) {
        ++first->passes;
        Nudge(holders);
        return;
      }
      Dequeue(holders, first);
      holders.bySlot[slot] = first->self;
      first->handed = stream;
      first->woken.notify_one();
      // A stream that an earlier nudge left for it may still be idle: the next waiter looks.
      if (AnyIdle(pool)) Nudge(holders);
      return;
    }
  }
}

}  // namespace respack
