// Creates a new package file: packed entries are appended one after another, and Finish writes the
// directory and the header.
#ifndef RESPACK_AUTHORING_PACKAGE_WRITER_H_
#define RESPACK_AUTHORING_PACKAGE_WRITER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "package/package_format.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "util/status.h"

namespace respack {

class CPackageWriter {
 public:
  // Writes through `system`; the process's file system unless a test gives its own.
  explicit CPackageWriter(platform::FileSystem& system = platform::DefaultFileSystem())
      : system_(system) {}
  // Abandons a package that was never finished: whatever was at the path stays as it was.
  ~CPackageWriter();
  CPackageWriter(const CPackageWriter&) = delete;
  CPackageWriter& operator=(const CPackageWriter&) = delete;

  // Starts a package that is to replace any file at `path`: the package is written to a temporary
  // file beside it, beginning with the 16-byte header of an empty package {100, 0, 16, 0}, and
  // Finish moves it into place (platform::FileReplacement): until then, and after any failure,
  // whatever was at `path` stays as it was. kInvalidArgument for a null path; kCannotOpen when the
  // file there cannot be written, which includes a package that is mounted; kNoTemporaryName when
  // its folder takes no new file; the failing write's status otherwise.
  respack::Status Create(const char* path);
  // Starts a package in a file its owner lends, which must be empty (an edit's or a caller's own
  // replacement). Finish then writes the directory and the header and flushes the file, and the
  // owner decides whether it replaces anything.
  respack::Status Create(platform::File& file);
  // Appends `packedSize` packed bytes (a zlib stream of `size` bytes of content) under `name`,
  // replacing the record of an entry of exactly that name. kInvalidArgument with no package open
  // or no data, kNameTooLong for a name longer than platform::kMaxPath, kTooLarge when the
  // finished package (its data, these bytes and the directory with this entry's record) would
  // pass the 2 GiB limit (authoring::kLargestPackage), decided before anything is written; or the
  // failing seek or write's status. The directory is then as it was.
  respack::Status AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                           uint32_t flags);
  // Writes the directory and the header and, for a package started with Create(path), moves it
  // into place. The status of the first write or replacement step that failed (the old file then
  // stays); kInvalidArgument when no package is open; kTooLarge, with nothing written, when the
  // directory would take the package past the 2 GiB limit (which AddEntry keeps from happening).
  respack::Status Finish();

  // The path of the file the package is being written to (a temporary file beside the package, or
  // the lent file); empty when none is open.
  const char* OutputPath() const { return file_ != nullptr ? file_->Path() : ""; }

  const PackageHeader& Header() const { return header_; }
  const std::vector<DirectoryEntry>& Directory() const { return directory_; }

 private:
  // Writes the empty package's header into file_.
  respack::Status Start();

  platform::FileSystem& system_;
  std::unique_ptr<platform::FileReplacement> replacement_;  // for Create(path)
  platform::File* file_ = nullptr;                          // the package being written
  std::vector<DirectoryEntry> directory_;
  uint64_t directoryLength_ = 0;  // bytes directory_ takes in the file
  PackageHeader header_;
};

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_WRITER_H_
