// A read-only stream over one package entry, inflated whole into a block the stream keeps.
#ifndef RESPACK_STREAM_MEMORY_STREAM_H_
#define RESPACK_STREAM_MEMORY_STREAM_H_

#include <cstdint>

#include "package/entry_inflater.h"
#include "stream/stream.h"

namespace respack {

struct EntryLocation;

// The largest block a memory stream keeps for reuse after Close. Resources are mostly far smaller,
// so their opens keep reusing the block and allocate nothing; a rare huge entry does not pin its
// block for the manager's whole life, and the ten pooled streams together keep at most 40 MiB.
constexpr int32_t kMaxKeptBlockSize = 4 * 1024 * 1024;

class CMemoryStream : public CStream {
 public:
  // Allocates the stream's decompressor up front, so that opens allocate nothing once the block is
  // large enough. Should that allocation fail, the first open tries again.
  CMemoryStream() { inflater_.Prepare(); }
  ~CMemoryStream() override;

  // Inflates the entry into the stream's block (grown to exactly the entry's size when it is too
  // small, reused otherwise) and opens the stream at position 0. False, leaving the stream idle
  // with size 0, when the reader refuses the entry (CMappedPackage::CheckEntry: packed bytes
  // outside the data region, a size of 2 GiB or more, or more than the packed bytes can inflate to;
  // refused before the block grows), its block or the stream's decompressor cannot be allocated, or
  // it does not inflate to exactly its recorded size (damaged data, wrong checksum, shorter or
  // longer): a stream never shows bytes its entry did not produce. Inflates with the stream's own
  // decompressor. False, with nothing changed, when `flags` is 0 or the stream is open.
  bool Open(const EntryLocation* entry, int flags);

  // Gives the stream back. A block of at most kMaxKeptBlockSize bytes stays for the next open, with
  // size and position as they were; a larger one is freed, and size and position become 0.
  void Close() override;
  unsigned int Read(void* buffer, unsigned int length) override;
  // Always false: packages are read-only.
  bool Write(const void* buffer, unsigned int length) override;
  // Origins STREAM_SEEK_SET, STREAM_SEEK_CUR, anything else from the end (offset subtracted from
  // the size). The position is not clamped.
  int Seek(int offset, int origin) override;
  // True once the position is at or past the size, at once for an empty entry. Unlike a disk
  // stream, whose stdio indicator needs a read to run into the end, this needs no read: the content
  // is all in memory, so reaching its end is known without trying.
  bool IsEof() override;

  // The block and its size in bytes: null and 0 until an entry of at least one byte is opened, and
  // again after a block larger than kMaxKeptBlockSize is freed by Close.
  const unsigned char* Buffer() const { return buffer_; }
  int32_t Capacity() const { return capacity_; }

 private:
  // Makes the block at least `needed` bytes; false when it cannot be allocated. A block that is
  // large enough is kept whatever its size; a new one is exactly `needed` bytes, with no growth
  // factor, so a kept block is never larger than the largest entry its stream has held (and never
  // larger than kMaxKeptBlockSize after Close). The old bytes are not carried over: Open
  // overwrites them.
  bool EnsureCapacity(int32_t needed);

  int32_t position_ = 0;
  unsigned char* buffer_ = nullptr;
  int32_t capacity_ = 0;
  CEntryInflater inflater_;
};

}  // namespace respack

#endif  // RESPACK_STREAM_MEMORY_STREAM_H_
