// Win32 implementation of the platform layer: each function passes to the Win32 API or the C
// runtime.
//
// The share rules come from the share modes of the opens: a mapping holds its file with read
// sharing only, so no later open for writing or deleting succeeds while it exists, and every open
// for writing denies write sharing, so a file held open for writing can be neither mapped nor
// opened for writing a second time. Opens for reading allow everything, as fopen does.
#include "platform/win32_support.h"
// The C runtime's descriptor and share-mode headers.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/descriptor_io.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace respack {

namespace platform {

namespace {

bool IsDiskDescriptor(int fd) {
  return IsDiskFile(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

}  // namespace

// True when the last component of `path` is one of the reserved device names (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$), with or without an extension, or when the path is
// in the device namespace ("\\.\..."). Such paths open devices wherever they stand, so they are
// refused before any open.
bool IsDeviceName(const char* path) {
  if ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      path[2] == '.' && (path[3] == '\\' || path[3] == '/')) {
    return true;
  }
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  char base[8] = {};
  size_t length = 0;
  // The base name ends at the first dot; trailing spaces do not count, as Windows ignores them.
  for (const char* p = name; *p != '\0' && *p != '.'; ++p) {
    if (length == sizeof(base) - 1) return false;
    base[length++] = char(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  }
  while (length > 0 && base[length - 1] == ' ') base[--length] = '\0';
  static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* reserved : kReserved) {
    if (std::strcmp(base, reserved) == 0) return true;
  }
  return length == 4 && (std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// True when the handle is a file on a disk, not a pipe, a console or another device.
bool IsDiskFile(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK;
}

// The errno value that stands for a Win32 error code, so that a status made from either kind of
// failure carries one kind of number (respack::Status holds errno values). Codes without a near
// equivalent become EIO.
int ErrnoFromSystemError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_FILE_INVALID:
      return ENODEV;
    default:
      return EIO;
  }
}

int LastErrno() {
  return ErrnoFromSystemError(::GetLastError());
}

// ---------------------------------------------------------------------------------------------
// Folder searches

struct FolderSearch::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA item = {};
};

FolderSearch::~FolderSearch() {
  Close();
}

void FolderSearch::Close() {
  if (state_ == nullptr) return;
  if (state_->handle != INVALID_HANDLE_VALUE) ::FindClose(state_->handle);
  delete state_;
  state_ = nullptr;
}

bool FolderSearch::Start(const char* pattern) {
  Close();
  exhausted_ = false;
  auto* state = new State();
  state->handle = ::FindFirstFileA(pattern, &state->item);
  if (state->handle == INVALID_HANDLE_VALUE) {
    delete state;
    return false;
  }
  state_ = state;
  return true;
}

bool FolderSearch::Next() {
  if (state_ == nullptr) return false;
  if (::FindNextFileA(state_->handle, &state_->item)) return true;
  exhausted_ = ::GetLastError() == ERROR_NO_MORE_FILES;
  return false;
}

const char* FolderSearch::Name() const {
  return state_->item.cFileName;
}

bool FolderSearch::IsDirectory() const {
  return (state_->item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FolderSearch::IsRegularFile() const {
  return (state_->item.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ==
             0 &&
         !IsDeviceName(state_->item.cFileName);
}

bool FolderSearch::IsSymbolicLink() const {
  // For a reparse point the search reports its tag in dwReserved0. Only links and junctions lead
  // elsewhere; other tags (deduplicated or cloud files) mark files that hold their own content.
  const WIN32_FIND_DATAA& item = state_->item;
  return (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (item.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          item.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

respack::Status GetFileIdentity(const char* path, FileIdentity* out) {
  if (path == nullptr || out == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  if (IsDeviceName(path)) return respack::Status(respack::StatusCode::kCannotOpen, path, ENOENT);
  // No access rights asked for, and every kind of sharing allowed: the handle only names the item.
  // FILE_FLAG_BACKUP_SEMANTICS lets it name a folder; links and junctions are followed.
  const HANDLE handle =
      ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return respack::Status(respack::StatusCode::kCannotOpen, path, LastErrno());
  }
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL got = ::GetFileInformationByHandle(handle, &info);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!got)
    return respack::Status(respack::StatusCode::kCannotOpen, path, ErrnoFromSystemError(error));
  out->volume = info.dwVolumeSerialNumber;
  out->index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return respack::Status();
}

respack::Status LookAtPath(const char* path, bool followLinks, PathInfo* out) {
  if (path == nullptr || out == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  *out = PathInfo();
  if (IsDeviceName(path)) {
    out->kind = PathKind::kOther;
    return respack::Status();
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
      return respack::Status();
    }
    return respack::Status(respack::StatusCode::kCannotOpen, path, ErrnoFromSystemError(error));
  }
  DWORD attributes = data.dwFileAttributes;
  uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (!followLinks) {
      out->kind = PathKind::kOther;
      return respack::Status();
    }
    // What the link or junction leads to: a handle that names it, with no access rights.
    const HANDLE handle =
        ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return respack::Status();  // leads nowhere
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL got = ::GetFileInformationByHandle(handle, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!got) {
      return respack::Status(respack::StatusCode::kCannotOpen, path, ErrnoFromSystemError(error));
    }
    attributes = info.dwFileAttributes;
    size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out->kind = PathKind::kFolder;
  } else {
    out->kind = PathKind::kFile;
    out->size = size;
  }
  return respack::Status();
}

respack::Status AbsolutePath(const char* path, std::string* out) {
  if (path == nullptr || out == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  char buffer[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameA(path, DWORD(sizeof buffer), buffer, nullptr);
  if (length == 0 || length >= sizeof buffer) {
    return respack::Status(respack::StatusCode::kCannotOpen, path,
                           length == 0 ? LastErrno() : ENAMETOOLONG);
  }
  out->assign(buffer, length);
  return respack::Status();
}

respack::Status ChangeDirectory(const char* path) {
  if (path == nullptr) return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  if (!::SetCurrentDirectoryA(path)) {
    return respack::Status(respack::StatusCode::kCannotOpen, path, LastErrno());
  }
  return respack::Status();
}

// ---------------------------------------------------------------------------------------------
// Standard I/O with the share rules

namespace {

// A read-only descriptor that shares reading, writing and deletion (see OpenStdioFile); -1, with
// errno, on failure.
int OpenSharedReader(const char* path, bool text) {
  const HANDLE handle =
      ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = LastErrno();
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   _O_RDONLY | (text ? _O_TEXT : _O_BINARY));
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

}  // namespace

std::FILE* OpenStdioFile(const char* path, const char* mode) {
  // fopen itself lets every opener share writing; a writer must deny it so that a second writer,
  // and a mapping, fail while it holds the file.
  if (IsDeviceName(path)) return nullptr;
  const bool writes = std::strpbrk(mode, "wa+") != nullptr;
  std::FILE* stream = nullptr;
  if (writes) {
    stream = ::_fsopen(path, mode, _SH_DENYWR);
  } else {
    // A reader shares deletion too, so that a file replacement can move a new file over one that
    // a load is reading at that moment; the load goes on reading the old content.
    const bool text = std::strchr(mode, 't') != nullptr;
    const int fd = OpenSharedReader(path, text);
    if (fd < 0) return nullptr;
    stream = ::_fdopen(fd, text ? "rt" : "rb");
    if (stream == nullptr) {
      ::_close(fd);
      return nullptr;
    }
  }
  if (stream != nullptr && !IsDiskDescriptor(::_fileno(stream))) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

void SetBinaryMode(std::FILE* stream) {
  ::_setmode(::_fileno(stream), _O_BINARY);
}

bool SyncStdioFile(std::FILE* stream) {
  return std::fflush(stream) == 0 && ::_commit(::_fileno(stream)) == 0;
}

bool StandardErrorIsTerminal() {
  return ::_isatty(::_fileno(stderr)) != 0;
}

// ---------------------------------------------------------------------------------------------
// Descriptor I/O

int OpenDescriptorReadWrite(const char* path) {
  if (IsDeviceName(path)) return -1;
  const int fd = ::_sopen(path, _O_RDWR | _O_BINARY, _SH_DENYWR);
  if (fd >= 0 && !IsDiskDescriptor(fd)) {
    ::_close(fd);
    return -1;
  }
  return fd;
}

int OpenDescriptorForReading(const char* path) {
  if (IsDeviceName(path)) return -1;
  const int fd = OpenSharedReader(path, false);
  if (fd >= 0 && !IsDiskDescriptor(fd)) {
    ::_close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

RangeCopy CopyDescriptorRange(int from, uint32_t offset, int to, uint32_t length) {
  // No copy between two files inside the system is offered to a descriptor: read and written.
  constexpr uint32_t kChunk = 1u << 20;
  std::unique_ptr<unsigned char[]> buffer;
  if (length > 0) {
    buffer.reset(new (std::nothrow) unsigned char[length < kChunk ? length : kChunk]);
    if (!buffer) {
      errno = ENOMEM;
      return RangeCopy::kFailed;
    }
  }
  if (::_lseeki64(from, int64_t(offset), SEEK_SET) < 0) return RangeCopy::kFailed;
  while (length > 0) {
    const int got = ::_read(from, buffer.get(), length < kChunk ? length : kChunk);
    if (got < 0) return RangeCopy::kFailed;
    if (got == 0) return RangeCopy::kSourceEnded;
    for (int done = 0; done < got;) {
      const int written = ::_write(to, buffer.get() + done, unsigned(got - done));
      if (written <= 0) return RangeCopy::kFailed;
      done += written;
    }
    length -= uint32_t(got);
  }
  return RangeCopy::kCopied;
}

int32_t ReadDescriptor(int fd, void* buffer, uint32_t length) {
  return ::_read(fd, buffer, length);
}

int32_t WriteDescriptor(int fd, const void* buffer, uint32_t length) {
  return ::_write(fd, buffer, length);
}

int32_t SeekDescriptor(int fd, int32_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::kBegin     ? SEEK_SET
                     : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
  // A position beyond what an int32_t holds is -1 without a system error, as on POSIX.
  const int64_t result = ::_lseeki64(fd, offset, whence);
  return result < 0 || result > INT32_MAX ? -1 : int32_t(result);
}

int32_t TellDescriptor(int fd) {
  return ::_tell(fd);
}

bool CommitDescriptor(int fd) {
  return ::_commit(fd) == 0;
}

bool ResizeDescriptor(int fd, int32_t length) {
  return length >= 0 && ::_chsize(fd, length) == 0;
}

bool ReserveDescriptorLength(int fd, int32_t length) {
  const long current = ::_filelength(fd);
  if (length < 0 || current < 0) return false;
  if (current >= length) return true;
  // _chsize writes the added bytes, so the disk space is taken now.
  if (::_chsize(fd, length) == 0) return true;
  ::_chsize(fd, current);
  return false;
}

bool CloseDescriptor(int fd) {
  return ::_close(fd) == 0;
}

// ---------------------------------------------------------------------------------------------
// Files and folders

respack::Status RemoveFile(const char* path) {
  if (::DeleteFileA(path)) return respack::Status();
  int error = LastErrno();
  // A folder is refused as denied access; it is said as what it is, as on POSIX.
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = EISDIR;
  }
  return respack::Status(respack::StatusCode::kRemoveFailed, path, error);
}

respack::Status MakeDirectory(const char* path) {
  if (path == nullptr) return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  if (::CreateDirectoryA(path, nullptr)) return respack::Status();
  const int error = LastErrno();
  if (error == EEXIST) {
    const DWORD attributes = ::GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return respack::Status();
    }
  }
  return respack::Status(respack::StatusCode::kCannotOpen, path, error);
}

// ---------------------------------------------------------------------------------------------
// Process

uint32_t GetExecutablePath(char* buffer, uint32_t size) {
  if (size == 0) return 0;
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, size);
  // A path that does not fit comes back cut short (and on older systems unterminated).
  if (length == 0 || length >= size) {
    buffer[0] = '\0';
    return 0;
  }
  return length;
}

// ---------------------------------------------------------------------------------------------
// Debugger output

void DebugOutput(const char* message) {
  ::OutputDebugStringA(message);
}

// ---------------------------------------------------------------------------------------------
// Multibyte text

const char* PreviousChar(const char* start, const char* current) {
  return ::CharPrevA(start, current);
}

const char* NextChar(const char* current) {
  return ::CharNextA(current);
}

std::string LastErrorText() {
  const DWORD code = ::GetLastError();
  if (code == 0) return ErrorNumberText(errno);
  char buffer[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, sizeof(buffer), nullptr);
  if (length == 0) return "system error " + std::to_string(code);
  // System messages end in ".\r\n"; the tool's messages carry on after the text.
  while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' ||
                        buffer[length - 1] == ' ' || buffer[length - 1] == '.')) {
    --length;
  }
  return std::string(buffer, length);
}

std::string ErrorNumberText(int code) {
  return std::strerror(code);
}

}  // namespace platform

}  // namespace respack
