// The operating-system services respack needs, in its own terms.
//
// Every function here is implemented once per platform: platform_win32.cpp passes straight to the
// Win32 API and the Windows C runtime, platform_posix.cpp builds the same behaviour on POSIX. No
// other part of the library includes a system header of one platform.
//
// Paths are 8-bit strings in the library's own form: '\' and '/' both separate components. On POSIX
// every path that reaches the operating system has its '\' turned into '/', so entry names and
// "%s\%s" paths built by the library work unchanged on both platforms.
//
// Only regular files are opened: every open of a file made through this layer (the files held for
// mapped views, mapped_views.h; the files of a FileSystem, file.h) refuses a FIFO, a device, a
// socket or a device name without blocking and without changing it, so that no such item named by
// a caller can hang the library.
//
// Share rules (the same on both platforms): a file held for mapped views (mapped_views.h: a
// ViewedFile or a MappedFile) may still be opened for reading by anyone, but every open for
// writing made through this layer (a FileSystem's open for writing or update, RemoveFile, a
// FileReplacement of it) fails while it is held. A file held open for writing
// through this layer cannot be held for views.
#ifndef RESPACK_PLATFORM_PLATFORM_H_
#define RESPACK_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "util/status.h"

namespace respack {

namespace platform {

// Longest path or name the library handles, terminator excluded; buffers are kMaxPath + 1 bytes.
constexpr int kMaxPath = 259;

// ---------------------------------------------------------------------------------------------
// Folder searches

// Lists the items that match a pattern such as "dir\*.*": wildcards '*' and '?' may stand in the
// last component, and "*.*" matches every name, as on Windows. "." and ".." are reported when the
// pattern matches them, as Windows reports them. On POSIX the names come sorted by byte value, so
// that a package built twice from the same tree is byte-identical.
class FolderSearch {
 public:
  FolderSearch() = default;
  ~FolderSearch();  // closes the search
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;

  // Starts a search; true when at least one item matches, which is then the current item. A search
  // that is already running is closed first.
  bool Start(const char* pattern);
  // Moves to the next item; false when there is none or the search failed.
  bool Next();
  // After Next() returned false: true when the search ended because no items were left, false when
  // it failed for another reason.
  bool Exhausted() const { return exhausted_; }
  // The current item's name (no folder part) and whether it is a folder. Valid after a successful
  // Start or Next.
  const char* Name() const;
  bool IsDirectory() const;
  // Whether the current item is a regular file (a link counts as what it leads to). False for
  // folders and for FIFOs, devices, sockets and broken links, which no open of this layer accepts.
  bool IsRegularFile() const;
  // Whether the current item is itself a symbolic link, whatever it leads to (or when it leads
  // nowhere). On Windows: a symbolic link or a junction (a reparse point with either tag); other
  // reparse points, such as files kept in the cloud, are not links but the files they hold.
  bool IsSymbolicLink() const;
  // Ends the search and frees what it holds. Harmless when nothing is running.
  void Close();

 private:
  struct State;
  State* state_ = nullptr;
  bool exhausted_ = false;
};

// What tells one file or folder from every other on the machine: the same item reached by any path
// (through a link, another spelling, a second mount of the same files) has the same identity.
struct FileIdentity {
  uint64_t volume = 0;  // POSIX: the device (st_dev); Windows: the volume serial number
  uint64_t index = 0;   // POSIX: the inode (st_ino); Windows: the file index
};
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) {
  return !(a == b);
}

// The identity of the file or folder `path` leads to, links followed. Opens nothing for reading or
// writing (Windows opens a handle without access rights, which no share rule refuses), so it works
// on folders and on files held or mapped by anyone. Fails with kCannotOpen and the system's error
// when nothing is there, a link leads nowhere (or round in a circle) or the item cannot be looked
// at; kInvalidArgument for a null argument. `out` is changed only on success.
respack::Status GetFileIdentity(const char* path, FileIdentity* out);

// ---------------------------------------------------------------------------------------------
// Standard streams

// Writes all `length` bytes to standard output (false when they cannot all be written); with
// `flush`, hands what is buffered to the system as well.
bool WriteStandardOutput(const void* bytes, size_t length, bool flush);

// Puts a standard stream into binary mode (no newline translation). Does nothing on POSIX.
void SetBinaryMode(std::FILE* stream);

// True when the standard error stream is a terminal.
bool StandardErrorIsTerminal();

// ---------------------------------------------------------------------------------------------
// Positions

// Seek origins for BufferedFile::Seek.
enum class SeekOrigin { kBegin, kCurrent, kEnd };

// ---------------------------------------------------------------------------------------------
// Files and folders

// Deletes a file. kRemoveFailed with the system's error when it does not exist, with EISDIR when
// it is a folder, with EBUSY (POSIX; Windows says EBUSY or EACCES) when it is mapped or held open
// for writing.
respack::Status RemoveFile(const char* path);
// Creates one folder. Ok also when it already exists as a folder; otherwise kCannotOpen with the
// system's error (EEXIST when something other than a folder is there, ENOENT when the folder
// above is missing); kInvalidArgument for a null path.
respack::Status MakeDirectory(const char* path);

// What is at a path, looked at without opening it.
enum class PathKind {
  kNothing,  // nothing there (or, followed, a link that leads nowhere)
  kFile,     // a regular file
  kFolder,
  kOther,  // a FIFO, socket, device; or, not followed, a symbolic link (Windows: a reparse point)
};
struct PathInfo {
  PathKind kind = PathKind::kNothing;
  uint64_t size = 0;  // bytes, for a regular file
};
// Looks at the item at `path`, through a link to what it leads to when `followLinks` is set. An
// item that is not there is no failure (kNothing); kCannotOpen with the system's error when it
// cannot be looked at (a folder on the way refused); kInvalidArgument for a null argument.
respack::Status LookAtPath(const char* path, bool followLinks, PathInfo* out);

// The absolute form of `path` (the current folder's path joined to a relative one), in the
// system's own spelling; nothing is looked up beyond the current folder. kCannotOpen with the
// system's error when the current folder cannot be told.
respack::Status AbsolutePath(const char* path, std::string* out);

// Makes `path` the process's current folder. kCannotOpen with the system's error when refused.
respack::Status ChangeDirectory(const char* path);

// ---------------------------------------------------------------------------------------------
// Error texts

// The text of the C runtime error number `code` (an errno value, as a Status holds it), e.g. "No
// such file or directory".
std::string ErrorNumberText(int code);

// ---------------------------------------------------------------------------------------------
// Process

// Writes the full path of the process's executable into `buffer` (of `size` bytes, terminated) with
// '\' as the separator on every platform, so that callers find its folder with strrchr(path, '\\').
// Returns the length written, 0 on failure (the buffer then holds an empty string).
uint32_t GetExecutablePath(char* buffer, uint32_t size);

// ---------------------------------------------------------------------------------------------
// Debugger output

// Sends one message to the debugger output channel: OutputDebugStringA on Windows, one line on
// standard error on POSIX. The library's own messages go through FileSystem::DebugOutput
// (platform/file.h), which sends them here unless its owner takes them.
void DebugOutput(const char* message);

// ---------------------------------------------------------------------------------------------
// Multibyte text in the current code page (Windows: the ANSI code page; POSIX: the locale's
// encoding)

// The start of the character before `current`, never before `start` (CharPrevA).
const char* PreviousChar(const char* start, const char* current);
// The start of the character after the one at `current`; at the terminating zero, `current` itself
// (CharNextA).
const char* NextChar(const char* current);

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_PLATFORM_H_
