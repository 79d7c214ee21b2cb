// The resource manager's two pools of streams, disk and memory, and how they lend their streams to
// callers on any number of threads.
#ifndef RESPACK_MANAGER_STREAM_POOLS_H_
#define RESPACK_MANAGER_STREAM_POOLS_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "stream/stream.h"

namespace respack {

// Lending. Lend gives the caller the first idle stream of the kind it asks for (the lowest slot,
// so after a Close the same stream is lent again first). When none is idle:
// - a thread that holds no stream of either pool waits while streams of that kind are lent (to
//   other threads, then). Waiters queue in the order they came. Each stream given back wakes the
//   first of them to take it, in a race with callers that arrive meanwhile; a caller already
//   running (often the thread that gave the stream back, loading its next resource) usually wins,
//   which keeps the streams busy without waiting for a sleeping thread to be scheduled. Once the
//   first waiter has seen kPassesBeforeHandOver streams go by that way, the next one is handed
//   straight to it. So a load that finds every stream of its kind busy, as happens when more
//   threads load at once than there are streams, is served by that kind after a bounded number of
//   loads, and never turned away or sent to the other kind;
// - a thread that already holds a stream of either pool is answered null at once, as is any caller
//   when no stream of that kind is lent (the pool is empty). This is what one thread has always
//   seen: an eleventh open on a thread that holds ten streams of a kind gets none (and OpenFile
//   goes on to the other side), since streams lent to the waiting thread itself could never come
//   back while it waits.
//
// No wait can deadlock: a thread waits only while it holds no stream, so every lent stream belongs
// to a thread that is not waiting here, and comes back when that thread closes it. The library's
// own callers hold one stream at a time and close it before they return (LoadImgFile opens one,
// reads it and closes it; its package attempt gives the memory stream back before the disk attempt
// takes a disk stream). A stream whose holder never closes it keeps the waiters for its kind
// waiting as long as it is lent.
//
// One lock guards the lending: it is held to scan the ten slots of a pool, note which thread holds
// each lent stream, and give a stream back; never while a stream is opened, read, inflated or
// closed, so loads still run in parallel. Waiting allocates nothing.
class CStreamPools final : public CStreamLender {
 public:
  // How many streams given back the first waiter may see go to callers that came after it before
  // the next one is handed to it.
  static constexpr unsigned kPassesBeforeHandOver = 10;
  CStreamPools() = default;
  CStreamPools(const CStreamPools&) = delete;
  CStreamPools& operator=(const CStreamPools&) = delete;
  ~CStreamPools() = default;

  // The streams of the memory pool (true) or the disk pool (false), in slot order; a slot whose
  // stream could not be allocated is null. Filled by the manager before any stream is lent
  // (Adopt), emptied by it at its end; the arrays never change between.
  std::vector<CStream*>& Pool(bool memory) { return pools_[memory ? 1 : 0]; }
  const std::vector<CStream*>& Pool(bool memory) const { return pools_[memory ? 1 : 0]; }
  // Makes the pool's streams give themselves back here. Called once the pool is filled.
  void Adopt(bool memory);

  // Lends a stream of the memory pool (true) or the disk pool (false) as described above; null
  // when none is lent to this caller. The caller opens it and gives it back with Close, or with
  // CStream::Return when it does not open it after all.
  CStream* Lend(bool memory);

  // From a stream of these pools, at its Close or Return: the stream becomes idle and the first
  // waiter for its kind is woken, or it is handed to that waiter (see above).
  void GiveBack(CStream* stream) override;

  // How many callers are waiting for a stream of the memory pool (true) or the disk pool (false)
  // at this moment.
  size_t Waiting(bool memory) const;

 private:
  // A caller waiting in Lend, on its own stack; queued until it takes a stream or one is handed to
  // it.
  struct Waiter {
    std::thread::id self;
    CStream* handed = nullptr;  // set when GiveBack hands a stream over
    bool nudged = false;        // set when GiveBack wakes it to try for an idle stream
    unsigned passes = 0;        // streams given back while it was first and did not get them
    Waiter* next = nullptr;
    std::condition_variable woken;
  };
  struct Holders {
    std::vector<std::thread::id> bySlot;  // the thread a slot's stream is lent to; none: not lent
    Waiter* first = nullptr;              // the callers waiting for this pool, oldest first
    Waiter* last = nullptr;
    size_t waiting = 0;
  };

  // The first stream of the pool that TryLend gives, noted as lent to `self`; null when none.
  CStream* TakeIdle(int pool, std::thread::id self);
  // Whether `self` holds a stream of either pool, whether any stream of `pool` is lent, and
  // whether any is not lent (idle).
  bool HoldsAny(std::thread::id self) const;
  bool AnyLent(int pool) const;
  bool AnyIdle(int pool) const;
  // The queue of waiters: appended at the end, taken out anywhere, the first one woken.
  static void Enqueue(Holders& holders, Waiter* waiter);
  static void Dequeue(Holders& holders, Waiter* waiter);
  static void Nudge(Holders& holders);

  std::vector<CStream*> pools_[2];  // [0] disk, [1] memory
  Holders holders_[2];
  // Guards holders_ (the queues too) and every TryLend and EndLoan of the pools' streams.
  mutable std::mutex mutex_;
};

}  // namespace respack

#endif  // RESPACK_MANAGER_STREAM_POOLS_H_
