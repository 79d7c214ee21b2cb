// Files read through memory-mapped views, in respack's own terms: whole-file mappings, files held
// open for views of parts of them, and the repair of views whose file another program cuts short.
//
// Implemented once per platform (mapped_views_posix.cpp, mapped_views_win32.cpp); nothing else in
// the library maps files. Paths follow the platform layer's rules (platform.h): '\' and '/' both
// separate components, only regular files are opened, and a file held here for reading may still
// be read by anyone but not opened for writing through this layer.
#ifndef RESPACK_PLATFORM_MAPPED_VIEWS_H_
#define RESPACK_PLATFORM_MAPPED_VIEWS_H_

#include <cstdint>

#include "platform/platform.h"
#include "util/status.h"

namespace respack {

namespace platform {

// ---------------------------------------------------------------------------------------------
// Files held open for views

// A file opened for reading with read sharing only, from which views of any part can be mapped and
// bytes read. Handles are opaque to the caller; a default-constructed object holds nothing.
struct ViewedFile {
  intptr_t file = -1;     // platform file handle or descriptor, -1 when none
  intptr_t mapping = 0;   // Windows: the file's mapping object; POSIX: 0 (views map the descriptor)
  uint32_t size = 0;      // the file's size when it was opened
  FileIdentity identity;  // the file itself, however it was reached
};

// Opens the file at `path` for reading with read sharing only, and prepares it for views (Windows
// makes its unnamed mapping object here, which takes no address space). Nothing is mapped yet.
// On failure `out` holds nothing and the status says why, naming `path`, with the system's error
// as an errno value:
// - kInvalidArgument: `path` is null;
// - kCannotOpen: the file cannot be opened that way: missing (ENOENT), a folder (EISDIR; Windows
//   answers EACCES for a folder), another kind of item or a device name (ENODEV), refused
//   (EACCES), held open for writing (EBUSY), or the mapping object failed (its error);
// - kEmptyFile: the file holds no bytes;
// - kTooLarge: the file is 4 GiB or larger.
respack::Status OpenViewedFile(const char* path, ViewedFile* out);

// Closes the file (and its mapping object). Every view of it must be unmapped first. Harmless on an
// object holding nothing; leaves it holding nothing.
void CloseViewedFile(ViewedFile* file);

// What every view's offset is a multiple of: the allocation granularity (64 KiB on Windows, the
// page size on POSIX). A power of two.
uint32_t ViewAlignment();

// A mapped, read-only view of part of a file. A default-constructed object holds nothing.
struct FileView {
  const unsigned char* data = nullptr;  // the byte at `offset` of the file
  uint32_t offset = 0;                  // a multiple of ViewAlignment()
  uint32_t length = 0;                  // bytes of the file the view shows
  intptr_t record = 0;                  // POSIX: the view's record for the fault repair; Windows: 0
};

// Maps `length` bytes of `file` from `offset`, which must be a multiple of ViewAlignment(); the
// range must lie inside the file's size as opened. Fails, with `out` holding nothing, with
// kInvalidArgument for an offset or range that breaks those rules, kNoMemory when no record for
// the fault repair can be had, and kCannotOpen with the system's error when the mapping fails (on a
// 32-bit system, typically ENOMEM: no free address range that long).
respack::Status MapFileView(const ViewedFile& file, uint32_t offset, uint32_t length,
                            FileView* out);

// Unmaps the view. Harmless on an object holding nothing; leaves it holding nothing.
void UnmapFileView(FileView* view);

// How many bytes from the start of the view still show the file's own bytes: the whole length,
// unless another program cut the file short (or rewrote it through a truncation, as `cp` does)
// while the view was mapped, or the disk failed under it, and a read of the view then ran into the
// lost part.
//
// Such a read never stops the process: on POSIX, where the advisory locks of the share rules bind
// only this library's own opens, the platform layer answers the fault (SIGBUS) by putting
// zero-filled memory in place of the view from the faulting page to its end and letting the read go
// on; from then on those bytes read as zeros, and this count drops to the offset of that page. It
// never grows again. Callers that hand bytes of the view on as content check, after reading them,
// that they lie below this count. Zeros are harmless to everything else that reads a view (the
// directory walk, name comparisons): they make records and names that fail to match or to inflate.
// A fault outside every view of this layer goes on to the handler that was installed before (the
// host's, a sanitizer's) or ends the process as it would have without this layer.
//
// On Windows a mapped file cannot be cut short or written at all (the share mode lets others only
// read it, and no file can be truncated below its mapping object), so the count stays the whole
// length. A disk that fails under a view there (EXCEPTION_IN_PAGE_ERROR, a removed medium or a
// lost network share) is not answered: it ends the process as a failing disk under any mapped
// program would.
//
// Safe to call from any thread while the view stays mapped.
uint32_t ViewBytesIntact(const FileView& view);

// Reads `length` bytes of `file` from `offset` into `buffer` without moving any shared position, so
// that any number of threads may read one file at once. Fails with kReadFailed, and the system's
// error when there is one, when the bytes cannot all be read (the file was cut short since it was
// opened, or the disk failed); `buffer` then holds unspecified bytes.
respack::Status ReadViewedFile(const ViewedFile& file, uint32_t offset, void* buffer,
                               uint32_t length);
// One read of the system for ReadViewedFile: up to `length` bytes (not 0) from `offset`, the count
// in `*got`, which is 0 where the file ends. kReadFailed with the system's error when it fails.
respack::Status ReadViewedFileOnce(const ViewedFile& file, uint32_t offset, void* buffer,
                                   uint32_t length, uint32_t* got);

// ---------------------------------------------------------------------------------------------
// Whole-file mappings

// A whole file mapped for reading: a ViewedFile and one view of all of it. A default-constructed
// object holds nothing.
struct MappedFile {
  const unsigned char* data = nullptr;  // first byte of the view
  uint32_t size = 0;                    // bytes in the view (the file's size)
  ViewedFile file;
  FileView view;
};

// Opens the file at `path` as OpenViewedFile does, with the same failures, and maps the whole of
// it read-only.
respack::Status MapFileReadOnly(const char* path, MappedFile* out);

// Releases the view and the file, in that order. Harmless on an object holding nothing; leaves it
// holding nothing.
void UnmapFile(MappedFile* file);

// ViewBytesIntact of the whole view: bytes from the start of the file that still show the file.
inline uint32_t MappedBytesIntact(const MappedFile& file) {
  return file.view.data == nullptr ? file.size : ViewBytesIntact(file.view);
}

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_MAPPED_VIEWS_H_
