// Creates a new package file: packed entries are appended one after another, and Finish writes the
// directory and the header.
#ifndef RESPACK_AUTHORING_PACKAGE_WRITER_H_
#define RESPACK_AUTHORING_PACKAGE_WRITER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "package/package_format.h"
#include "platform/file.h"
#include "util/status.h"

namespace respack {

class CPackageWriter {
 public:
  // Writes through `system`; the process's file system unless a test gives its own.
  explicit CPackageWriter(platform::FileSystem& system = platform::DefaultFileSystem())
      : system_(system) {}
  // Closes a package that was never finished; it then reads as the package it was at Create.
  ~CPackageWriter();
  CPackageWriter(const CPackageWriter&) = delete;
  CPackageWriter& operator=(const CPackageWriter&) = delete;

  // Replaces any file at `path` by an empty package (the 16-byte header {100, 0, 16, 0}) and keeps
  // it open for update. kInvalidArgument for a null path; kCannotOpen when the file cannot be
  // created, which includes a package that is mounted; the failing write's status otherwise.
  respack::Status Create(const char* path);
  // Appends `packedSize` packed bytes (a zlib stream of `size` bytes of content) under `name`,
  // replacing the record of an entry of exactly that name. kInvalidArgument with no package open
  // or no data, kNameTooLong for a name longer than platform::kMaxPath, kTooLarge when the
  // finished package (its data, these bytes and the directory with this entry's record) would
  // pass the 2 GiB limit (authoring::kLargestPackage), decided before anything is written; or the
  // failing seek or write's status. The directory is then as it was.
  respack::Status AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                           uint32_t flags);
  // Writes the directory and the header and closes the file. The status of the first write or
  // the close that failed; kInvalidArgument when no package is open; kTooLarge, with nothing
  // written, when the directory would take the package past the 2 GiB limit (which AddEntry
  // keeps from happening).
  respack::Status Finish();

  const PackageHeader& Header() const { return header_; }
  const std::vector<DirectoryEntry>& Directory() const { return directory_; }

 private:
  platform::FileSystem& system_;
  std::unique_ptr<platform::File> file_;
  std::vector<DirectoryEntry> directory_;
  uint64_t directoryLength_ = 0;  // bytes directory_ takes in the file
  PackageHeader header_;
};

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_WRITER_H_
