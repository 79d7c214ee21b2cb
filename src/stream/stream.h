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

// A pool that lends streams. A lent stream calls GiveBack from Close (and from Return, when its
// open failed) after its own state is closed; the lender clears the stream's lent mark (EndLoan)
// and may lend it again at once, to this thread or another. The lending state of a stream is
// reached only through these members.
class CStreamLender {
 public:
  virtual void GiveBack(CStream* stream) = 0;

 protected:
  CStreamLender() = default;
  ~CStreamLender() = default;

  // Makes `stream` one of this lender's: its Close and Return come here. Before it is first lent.
  inline void Adopt(CStream& stream);
  // Marks one of this lender's streams lent: true for exactly one caller until the stream comes
  // back (EndLoan). False for a stream already lent and for a stream this lender did not adopt.
  // Called under the lender's lock.
  inline bool TryLend(CStream& stream);
  // Clears the lent mark of a stream given back. Called under the lender's lock, from GiveBack.
  static inline void EndLoan(CStream& stream);
};

// A resource lent by the resource manager. Callers read it and give it back with Close; they never
// create or destroy streams (the manager does, when it fills and releases its pools).
//
// Lending is between a stream and the pool it belongs to (its lender), and nobody else: only the
// lender marks a stream lent (CStreamLender::TryLend), only a stream it has adopted, and it clears
// the mark when the stream comes back. A stream of no pool is never lent; its owner opens and
// closes it directly.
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

  // Gives a lent stream back to its pool without its having been opened (the open that followed
  // the loan failed); the pool may then lend it to a caller waiting for one. Nothing for a stream
  // of no pool.
  void Return() {
    if (lender_ != nullptr) lender_->GiveBack(this);
  }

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
  friend class CStreamLender;

  // Set by the lender's TryLend and cleared by its EndLoan, both under the lender's own lock; read
  // elsewhere only by IsIdle.
  std::atomic<bool> lent_{false};
  // The pool the stream belongs to, told of every Close and Return; set once by Adopt, before the
  // stream is first lent, and never changed after.
  CStreamLender* lender_ = nullptr;
};

void CStreamLender::Adopt(CStream& stream) {
  stream.lender_ = this;
}

bool CStreamLender::TryLend(CStream& stream) {
  if (stream.lender_ != this) return false;
  bool expected = false;
  return stream.lent_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                              std::memory_order_relaxed);
}

void CStreamLender::EndLoan(CStream& stream) {
  stream.lent_.store(false, std::memory_order_release);
}

}  // namespace respack

#endif  // RESPACK_STREAM_STREAM_H_
