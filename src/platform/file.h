// Files as small objects: every read, write, seek, flush, sync and close the library makes on a
// file it writes goes through a File, and every file is opened through a FileSystem. Callers do
// no stdio or descriptor I/O of their own, and each operation answers a respack::Status made where
// the error arose, with the system's error number.
//
// A FileSystem is also the seam tests use: before each operation of a kind (see FileOperation),
// the file system's Fault decides whether that operation fails. The file system of the process
// (DefaultFileSystem) never fails one; a test's file system can fail, say, the third write.
#ifndef RESPACK_PLATFORM_FILE_H_
#define RESPACK_PLATFORM_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "util/status.h"

namespace respack {

namespace platform {

using respack::Status;

// The kinds of operation a FileSystem can make fail. For a file replacement (file_replacement.h):
// kOpen is the creation of its temporary file, kCopy the copy of the old content into it,
// kAttributes giving it the target's permissions and owner, kRename the move into place, kRemove
// the removal of an abandoned temporary, and the folder's flush after the move is a kSync.
enum class FileOperation {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kResize,
  kFlush,
  kSync,
  kClose,
  kRename,
  kCopy,
  kRemove,
  kAttributes
};
constexpr int kFileOperationKinds = 12;

class FileSystem;

// One open file. Positions and lengths are below 2 GiB, the limit of package offsets.
class File {
 public:
  virtual ~File() = default;  // closes the file if still open, without reporting anything
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to `length` bytes at the position into `buffer`; `*got` is how many came in, fewer
  // than `length` only at the end of the file.
  Status Read(void* buffer, uint32_t length, uint32_t* got);
  // Reads exactly `length` bytes; kReadFailed when the file ends first.
  Status ReadExactly(void* buffer, uint32_t length);
  // Writes all `length` bytes at the position, or fails (kWriteFailed).
  Status Write(const void* buffer, uint32_t length);
  // Moves the position to `position` (kSeekFailed beyond 2 GiB).
  Status SeekTo(uint32_t position);
  // The file's length in `*length`. Moves the position to the end.
  Status Length(uint32_t* length);
  // Sets the file's length, cutting or zero-extending it.
  Status Resize(uint32_t length);
  // Makes the file at least `length` bytes long with disk space allocated for every byte, so
  // later writes within that length cannot fail for want of room (see
  // platform::ReserveDescriptorLength). Not every kind of file can: kResizeFailed then.
  Status Reserve(uint32_t length);
  // Hands buffered bytes to the system.
  Status Flush();
  // Flushes the file's bytes to the disk.
  Status Sync();
  // Closes the file. The file is closed whatever the result; a failure means bytes written may be
  // lost. Later operations fail.
  Status Close();

  const char* Path() const;

 protected:
  File(FileSystem& system, const char* path);
  // The operations themselves, without the fault check; each kind of file implements them.
  virtual Status DoRead(void* buffer, uint32_t length, uint32_t* got) = 0;
  virtual Status DoWrite(const void* buffer, uint32_t length) = 0;
  virtual Status DoSeek(uint32_t position) = 0;
  virtual Status DoLength(uint32_t* length) = 0;
  virtual Status DoResize(uint32_t length) = 0;
  virtual Status DoReserve(uint32_t length) = 0;
  virtual Status DoFlush() = 0;
  virtual Status DoSync() = 0;
  virtual Status DoClose() = 0;
  // The status a failed operation of `code` answers, with errno as the system's error number.
  Status Error(respack::StatusCode code) const;

 private:
  FileSystem& system_;
  std::string path_;
};

// Opens files and moves them, with the share rules of the platform layer.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading and writing (the package editor's open). kCannotOpen when
  // it is missing, not a regular file, mapped, or held open for writing elsewhere.
  Status OpenForUpdate(const char* path, std::unique_ptr<File>* out);
  // Opens an existing file for reading only.
  Status OpenForReading(const char* path, std::unique_ptr<File>* out);
  // Saves a file as a whole through a FileReplacement (platform/file_replacement.h): `write` writes
  // the content into the file it is given, and the content replaces the file at `path` only once
  // it is whole and on the disk, or not at all. Saves of one file take turns, in this process and
  // across processes. Where no temporary file can be made beside the target but the target itself
  // may be written, the save is made in place after the room for it is reserved. Ok when saved;
  // the failing step's status otherwise (kCannotOpen when refused, nothing changed).
  using ContentWriter = Status (*)(File& file, void* context);
  Status SaveWholeFile(const char* path, ContentWriter write, void* context);

  // Decides, before each operation of kind `operation`, whether it fails; an empty answer lets it
  // go ahead. The file system of the process lets every operation go ahead.
  virtual Status Fault(FileOperation operation, const char* path);

  // A File over a descriptor of the platform's descriptor I/O, which the object closes.
  std::unique_ptr<File> AdoptDescriptor(int descriptor, const char* path);
};

// The process's file system: every operation goes ahead.
FileSystem& DefaultFileSystem();

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_FILE_H_
