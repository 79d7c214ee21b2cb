// Read-only reader of one package file, mapped whole into memory.
#ifndef RESPACK_PACKAGE_MAPPED_PACKAGE_H_
#define RESPACK_PACKAGE_MAPPED_PACKAGE_H_

#include <cstdint>

#include "package/byte_cursor.h"
#include "package/entry_inflater.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "platform/platform.h"
#include "util/status.h"

namespace respack {

// One directory record as it lies in the mapping: the name's bytes in place (not terminated, valid
// while the reader keeps its file open) and the record's four words.
struct DirectoryRecordView {
  const char* name = nullptr;
  uint32_t nameLength = 0;
  uint32_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t packedSize = 0;
};

// Where a directory walk made with CMappedPackage::NextRecord stands.
struct DirectoryWalk {
  int32_t recordsLeft = 0;  // records the header still promises
  uint32_t position = 0;    // file offset of the next record
};

class CMappedPackage {
 public:
  CMappedPackage() = default;
  ~CMappedPackage() { Close(); }
  CMappedPackage(const CMappedPackage&) = delete;
  CMappedPackage& operator=(const CMappedPackage&) = delete;

  // Opens and maps the file, sharing it for reading only, and reads its header when the file holds
  // at least 16 bytes (a shorter file has no entries). On failure nothing is held and the status
  // is the mapping's (platform::MapFileReadOnly): kCannotOpen with the system's error for a
  // missing, unreadable or unmappable file, kEmptyFile, kTooLarge; kInvalidArgument for a null
  // path. Nothing in the header is judged here: Check does that. A reader that already holds a
  // file lets go of it first.
  respack::Status Open(const char* path);
  // Opens the reader over `size` bytes at `data` that the caller owns and keeps unchanged until
  // Close (or the reader's end): no file, no mapping, nothing copied. Everything else behaves as
  // for a mapped file. kInvalidArgument for null data, kEmptyFile for no bytes, as a file of
  // them would be refused.
  respack::Status OpenBytes(const void* data, uint32_t size);
  // Releases the view, the mapping and the file (or forgets the caller's bytes). Harmless when
  // nothing is open.
  void Close();

  // Whether the header and directory hold together (package/package_check.h); the reader itself
  // reads whatever is there, and each caller decides what a fault means for it.
  PackageCheck Check() const { return CheckPackage(mapped_.data, mapped_.size); }
  // Whether an entry with these record words can be read from this file (CheckEntryBytes): its
  // packed bytes must lie in the data region, after the header and before the directory, and
  // inside the file. An entry whose bytes reach into the directory is refused like one past the
  // end of the file, while the package's other entries stay readable.
  InflateStatus CheckEntry(uint32_t offset, uint32_t size, uint32_t packedSize) const {
    const uint32_t dataEnd =
        header_.directoryOffset < mapped_.size ? header_.directoryOffset : mapped_.size;
    return CheckEntryBytes(dataEnd, offset, size, packedSize);
  }

  // Starts a directory walk: the first record, or false when the package has no entries.
  bool FirstEntry(DirectoryEntry& out);
  // The next record, or false past the last (and before FirstEntry). A record whose name does not
  // lie inside the file, or whose length is negative, ends the walk (false). Words cut off by the
  // end of the file keep the values `out` held before the call.
  bool NextEntry(DirectoryEntry& out);

  // A directory walk that copies nothing and leaves the reader's own walk and cursor alone: it
  // yields the same records, in the same order and with the same end, as FirstEntry and NextEntry,
  // but hands out each name in place. As with NextEntry, words cut off by the end of the file keep
  // the values `out` held before the call, so reuse one `out` for a whole walk.
  DirectoryWalk BeginDirectory() const;
  bool NextRecord(DirectoryWalk& walk, DirectoryRecordView& out) const;
  // At least as many records as a walk of this package yields: the header's count, bounded by what
  // the directory's bytes can hold (a damaged count cannot promise more records than that). Every
  // full record takes 18 bytes or more; once a record runs into the end of the file, fewer than 4
  // bytes are left, and at most one more record fits in them.
  uint32_t DirectoryRecordBound() const;

  // Inflates the `packedSize` bytes at `offset` into `destination` with `inflater`; the entry must
  // inflate to exactly `size` bytes, and nothing is written past them (see
  // CEntryInflater::Inflate). Without inflating, the answer of CheckEntry when it refuses the
  // entry (kOutsideFile, kTooLarge, kImplausibleSize); kOutsideFile also when another program has
  // cut the file short below the packed bytes' end since it was mapped, before or during the
  // inflate (platform::MappedBytesIntact). Reads straight from the mapping and changes nothing in
  // the reader, so any number of threads may call it at once, each with its own inflater.
  InflateStatus ReadEntry(CEntryInflater& inflater, void* destination, uint32_t size,
                          uint32_t offset, uint32_t packedSize) const;

  const PackageHeader& Header() const { return header_; }
  uint32_t FileSize() const { return mapped_.size; }
  // The package's bytes, FileSize() of them (the mapping, or the caller's bytes); null when
  // nothing is open.
  const unsigned char* Data() const { return mapped_.data; }
  bool IsOpen() const { return mapped_.data != nullptr; }

 private:
  platform::MappedFile mapped_;  // a mapping, or the caller's bytes with no handles
  bool mappedFile_ = false;      // true when mapped_ holds a mapping to release
  CByteCursor cursor_;
  PackageHeader header_;
  DirectoryWalk walk_;  // the walk of FirstEntry and NextEntry

  // Points the cursor at the bytes and reads the header when there are 16 of them.
  void ReadHeader();
};

}  // namespace respack

#endif  // RESPACK_PACKAGE_MAPPED_PACKAGE_H_
