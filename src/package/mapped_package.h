// Read-only reader of one package file, mapped whole into memory.
#ifndef RESPACK_PACKAGE_MAPPED_PACKAGE_H_
#define RESPACK_PACKAGE_MAPPED_PACKAGE_H_

#include <cstdint>

#include "package/byte_cursor.h"
#include "package/entry_inflater.h"
#include "package/package_format.h"
#include "platform/platform.h"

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
  // The next record, or false past the last. A record whose name does not lie inside the file, or
  // whose length is negative, ends the walk (false). Words cut off by the end of the file keep the
  // values `out` held before the call.
  bool NextEntry(DirectoryEntry& out);

  // Inflates the `packedSize` bytes at `offset` into `destination` with `inflater`; the entry must
  // inflate to exactly `size` bytes, and nothing is written past them (see
  // CEntryInflater::Inflate). kOutsideFile, without inflating, when the packed bytes do not lie
  // inside the file. Reads straight from the mapping; moves only the byte cursor.
  InflateStatus ReadEntry(CEntryInflater& inflater, void* destination, uint32_t size,
                          uint32_t offset, uint32_t packedSize);

  const PackageHeader& Header() const { return header_; }
  uint32_t FileSize() const { return mapped_.size; }
  bool IsOpen() const { return mapped_.data != nullptr; }

 private:
  platform::MappedFile mapped_;
  CByteCursor cursor_;
  PackageHeader header_;
  int32_t entryIndex_ = -1;
  uint32_t directoryPosition_ = 0;
};

#endif  // RESPACK_PACKAGE_MAPPED_PACKAGE_H_
