// Read-only reader of one package file, mapped whole into memory.
#ifndef RESPACK_PACKAGE_MAPPED_PACKAGE_H_
#define RESPACK_PACKAGE_MAPPED_PACKAGE_H_

#include <cstdint>

#include "package/byte_cursor.h"
#include "package/entry_inflater.h"
#include "package/package_format.h"
#include "platform/platform.h"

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
  // at least 16 bytes (a shorter file has no entries). False for a missing, unreadable or empty
  // file, or one that cannot be mapped; nothing is held then. A reader that already holds a file
  // lets go of it first.
  bool Open(const char* path);
  // Releases the view, the mapping and the file. Harmless when nothing is open.
  void Close();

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
  // CEntryInflater::Inflate). kOutsideFile, without inflating, when the packed bytes do not lie
  // inside the file; kOutsideFile also when another program has cut the file short below their end
  // since it was mapped, before or during the inflate (platform::MappedBytesIntact). Reads straight
  // from the mapping and changes nothing in the reader, so any number of threads may call it at
  // once, each with its own inflater.
  InflateStatus ReadEntry(CEntryInflater& inflater, void* destination, uint32_t size,
                          uint32_t offset, uint32_t packedSize) const;

  const PackageHeader& Header() const { return header_; }
  uint32_t FileSize() const { return mapped_.size; }
  bool IsOpen() const { return mapped_.data != nullptr; }

 private:
  platform::MappedFile mapped_;
  CByteCursor cursor_;
  PackageHeader header_;
  DirectoryWalk walk_;  // the walk of FirstEntry and NextEntry
};

}  // namespace respack

#endif  // RESPACK_PACKAGE_MAPPED_PACKAGE_H_
