// The one way the library reaches files. Every open, read, write, seek, flush, sync and close goes
// through a File or a BufferedFile opened by a FileSystem; the files held for mapped views are
// opened, mapped and read through it too, and folders are searched through it. Callers do no
// stdio or descriptor I/O of their own, and each operation answers a respack::Status made where
// the error arose, with the system's error number.
//
// A FileSystem is also the seam tests use: before each operation of a kind (see FileOperation),
// the file system's Fault decides whether that operation fails. The file system of the process
// (DefaultFileSystem) never fails one; a test's file system can fail, say, the third write or the
// second mapping. The check is one virtual call per operation (an open, a read call, a view
// mapped), never per byte: bytes read through a mapped view cost nothing more.
#ifndef RESPACK_PLATFORM_FILE_H_
#define RESPACK_PLATFORM_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "util/status.h"

namespace respack {

namespace platform {

using respack::Status;

// The kinds of operation a FileSystem can make fail. For a file replacement (file_replacement.h):
// kOpen is the creation of its temporary file, kCopy the copy of the old content into it,
// kAttributes giving it the target's permissions and owner, kRename the move into place, kRemove
// the removal of an abandoned temporary, and the folder's flush after the move is a kSync. For the
// reading side: kOpen is also the open of a file held for views, kRead also a read of such a file
// outside its views, kMap the mapping of one view, and kList the start of a folder search or one
// step of it.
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
  kAttributes,
  kMap,
  kList
};
constexpr int kFileOperationKinds = 14;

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
  // Copies `length` bytes of `source`, from its `offset`, to this file at the position, which moves
  // past them; the source's position is left anywhere. Inside the system where it can copy between
  // the two files (copy_file_range), read and written a MiB at a time otherwise. kReadFailed about
  // the source when it ends first or a read fails, kWriteFailed about this file otherwise.
  Status CopyFrom(File& source, uint32_t offset, uint32_t length);
  // Moves the position to `position` (kSeekFailed beyond 2 GiB).
  Status SeekTo(uint32_t position);
  // The file's length in `*length`. Moves the position to the end.
  Status Length(uint32_t* length);
  // Sets the file's length, cutting or zero-extending it.
  Status Resize(uint32_t length);
  // Makes the file at least `length` bytes long with disk space allocated for every byte, so
  // later writes within that length cannot fail for want of room; a file already that long is left
  // alone. Not every kind of file can: kResizeFailed then, with the file's length as it was.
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
  // The descriptor of the platform's descriptor I/O through which the system may copy to or from
  // this file with nothing buffered in between (see CopyFrom); -1 when there is none.
  virtual int KernelDescriptor() const { return -1; }
  // The status a failed operation of `code` answers, with errno as the system's error number.
  Status Error(respack::StatusCode code) const;

 private:
  FileSystem& system_;
  std::string path_;
};

// A file read or written through the C runtime's buffered standard I/O, held by value so that an
// open allocates nothing beyond what the C runtime does (the disk streams' files). Every operation
// but the close asks the file system that opened it first. A default-constructed object holds
// nothing; every operation on it fails with kInvalidArgument (Read gives 0 bytes).
class BufferedFile {
 public:
  BufferedFile() = default;
  ~BufferedFile();  // closes the file if still open, without reporting anything
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  bool IsOpen() const { return stream_ != nullptr; }
  // Reads up to `length` bytes into `buffer`; `*got` is how many came in, fewer than `length` at
  // the end of the file or when the read failed (the status says which).
  Status Read(void* buffer, uint32_t length, uint32_t* got);
  // Writes all `length` bytes as one block and hands them to the system (kWriteFailed, or
  // kFlushFailed when the bytes were taken but could not be handed on).
  Status WriteAndFlush(const void* buffer, uint32_t length);
  // Moves the position by `offset` from `origin` and gives the new position in `*position`
  // (kSeekFailed when the system refuses it or the position lies beyond 2 GiB; the position is
  // then unspecified and `*position` unchanged).
  Status Seek(int32_t offset, SeekOrigin origin, uint32_t* position);
  // The position in `*position` (kSeekFailed when the system cannot tell it, or it lies beyond
  // 2 GiB).
  Status Position(uint32_t* position);
  // Whether a read ran into the end of the file (the C runtime's end-of-file indicator).
  bool AtEnd() const;
  // Closes the file; a failure means bytes written may be lost. Harmless when nothing is open.
  Status Close();

 private:
  friend class FileSystem;
  FileSystem* system_ = nullptr;
  std::FILE* stream_ = nullptr;
};

// Opens files and moves them, with the share rules of the platform layer.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading and writing (the package editor's open). kCannotOpen when
  // it is missing, not a regular file, mapped, or held open for writing elsewhere.
  Status OpenForUpdate(const char* path, std::unique_ptr<File>* out);
  // Opens an existing regular file for reading only, sharing it with every other opener.
  // kCannotOpen when it is missing or no regular file (a folder: EISDIR; a FIFO, a device or a
  // socket: ENODEV, refused without blocking).
  Status OpenForReading(const char* path, std::unique_ptr<File>* out);
  // Opens `path` with standard I/O in `mode` (the C runtime's fopen modes; 't', text mode, is
  // accepted on every platform and means nothing on POSIX) into `out`, which must hold nothing. A
  // mode that writes ('w', 'a' or '+') fails while the file is held for mapped views or held open
  // for writing elsewhere; on POSIX a "w" open is refused before the file is truncated. kCannotOpen
  // with the system's error when refused.
  Status OpenBuffered(const char* path, const char* mode, BufferedFile* out);

  // The file held for mapped views (platform/mapped_views.h): open, map one view, read outside the
  // views. Each asks Fault first (kOpen, kMap, kRead), then answers as the platform function of
  // the same name does.
  Status OpenViewedFile(const char* path, ViewedFile* out);
  Status MapFileView(const ViewedFile& file, uint32_t offset, uint32_t length, FileView* out);
  Status ReadViewedFile(const ViewedFile& file, uint32_t offset, void* buffer, uint32_t length);

  // A folder search (platform::FolderSearch): the start and each step ask Fault (kList) first. A
  // failed step closes the search and answers false with the search not exhausted, as a search the
  // system broke off; a failed start answers false.
  bool StartSearch(FolderSearch& search, const char* pattern);
  bool NextItem(FolderSearch& search);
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

  // Where the library's debugger messages about work done through this file system go (the
  // editor's "CPackage::Open Failed!", ...). The file system of the process sends them to the
  // platform's channel (platform::DebugOutput); a program that reports failures itself, or a test
  // that checks them, takes them here instead. Called from any thread that uses the file system.
  virtual void DebugOutput(const char* message);

  // A File over a descriptor of the platform's descriptor I/O (descriptor_io.h), which the object
  // closes. For the platform layer's own files (a file replacement's temporary).
  std::unique_ptr<File> AdoptDescriptor(int descriptor, const char* path);
};

// The process's file system: every operation goes ahead.
FileSystem& DefaultFileSystem();

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_FILE_H_
