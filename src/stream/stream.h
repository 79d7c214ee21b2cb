// The stream interface through which the resource manager lends out resources.
#ifndef RESPACK_STREAM_STREAM_H_
#define RESPACK_STREAM_STREAM_H_

#include <atomic>
#include <cstdint>
#include <string>

namespace respack {

// Open flags. A stream whose flags word is 0 is idle, so every open passes a nonzero word.
constexpr int OPEN_READ = 1;
constexpr int OPEN_WRITE = 2;  // disk only: creates or truncates the file
constexpr int OPEN_TEXT = 4;   // newline translation on disk; a memory stream ignores it

// Seek origins. Any other value counts from the end, and the two kinds differ there on purpose: a
// disk stream adds the offset to the end (as fseek does), a memory stream subtracts it from the
// end. Callers that seek from the end pass the distance their stream kind expects, so making the
// two agree would move those callers to the wrong place. Offset 0 means the end for both.
constexpr int STREAM_SEEK_SET = 5;
constexpr int STREAM_SEEK_CUR = 6;

class CStream;

// Where a pool's streams go back. A lent stream calls GiveBack from Close (and from Return, when
// its open failed) after its own state is closed; the lender clears the stream's lent mark
// (EndLoan) and may lend it again at once, to this thread or another.
class CStreamLender {
 public:
  virtual void GiveBack(CStream* stream) = 0;

 protected:
  CStreamLender() = default;
  ~CStreamLender() = default;
};

// A resource lent by the resource manager. Callers read it and give it back with Close; they never
// create or destroy streams (the manager does, when it fills and releases its pools).
class CStream {
 public:
  CStream() = default;
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  // Gives the stream back: the flags word becomes 0 and the pool may lend the stream again (to any
  // thread). Each kind closes its own state first. The holder must not touch the stream after.
  virtual void Close() {
    flags_ = 0;
    Return();
  }
  // Copies up to `length` bytes from the current position; returns how many were copied.
  virtual unsigned int Read(void* buffer, unsigned int length) = 0;
  virtual bool Write(const void* buffer, unsigned int length) = 0;
  // Moves the position; returns the position after the move.
  virtual int Seek(int offset, int origin) = 0;
  virtual bool IsEof() = 0;
  virtual ~CStream() = default;

  // Lending by the resource manager's pools: TryLend marks the stream lent and is true for exactly
  // one caller until the stream comes back (Close, or Return when the open that followed failed).
  // A stream opened without being lent (a test or tool opening a pool's stream directly) is not
  // lent out while it is open. A pool calls TryLend and EndLoan under its own lock, so that it
  // knows who holds what; on a stream of no pool they are safe from any thread by themselves.
  bool TryLend() {
    bool expected = false;
    if (!lent_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return false;
    }
    if (flags_ != 0) {  // opened directly: its holder did not borrow it, but it is in use
      lent_.store(false, std::memory_order_release);
      return false;
    }
    return true;
  }
  // Gives back a lent stream that was not opened: to its lender when it has one (which may then
  // lend it to a caller waiting for one), else by clearing the mark.
  void Return() {
    if (lender_ != nullptr) {
      lender_->GiveBack(this);
    } else {
      EndLoan();
    }
  }
  // Clears the lent mark. For the lender, from its GiveBack.
  void EndLoan() { lent_.store(false, std::memory_order_release); }
  // The pool the stream belongs to, told of every Close and Return; set once when the pool is
  // filled, before the stream is lent.
  void SetLender(CStreamLender* lender) { lender_ = lender; }

  int Flags() const { return flags_; }
  // Neither lent nor open. Meant for a thread that knows no other is using the pool (tests, tools).
  bool IsIdle() const { return flags_ == 0 && !lent_.load(std::memory_order_acquire); }
  // The name the stream was last opened under: the path as passed for a disk stream, the normalized
  // entry name for a memory stream. Survives Close.
  const std::string& Name() const { return name_; }
  // Within the reserved room (ReserveName) these do not allocate.
  void SetName(const std::string& name) { name_.assign(name); }
  void SetName(const char* name) { name_.assign(name != nullptr ? name : ""); }
  void ReserveName(size_t length) { name_.reserve(length); }
  // Length of the content recorded by the last open.
  int32_t Size() const { return size_; }

 protected:
  int flags_ = 0;
  std::string name_;
  int32_t size_ = 0;

 private:
  std::atomic<bool> lent_{false};  // taken from a pool by TryLend and not given back yet
  CStreamLender* lender_ = nullptr;
};

}  // namespace respack

#endif  // RESPACK_STREAM_STREAM_H_
