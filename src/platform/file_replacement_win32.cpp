// Win32 steps of a file replacement, and open folders.
//
// The writer lock is an exclusive LockFileEx lock on one byte far beyond any file's end, taken
// through a handle that reads the target and shares everything, so that it neither keeps others
// from reading the file nor from mapping it, and the move may still replace it. Windows cannot
// move a file over one that is open, so that handle is closed just before the move; a writer that
// took the lock in that moment finds, before its own move, that the file it locked is no longer
// the one at the path, and fails (kBusy) instead of overwriting the change it did not see.
// A target that does not exist yet takes no lock: creators race, and the last move wins whole.
//
// The temporary file is opened denying others write and delete access for as long as its writer
// holds it: a stale temporary is one that can be deleted.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The C runtime's descriptor and share-mode headers.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/file_replacement.h"
#include "platform/replacement_steps.h"
#include "platform/win32_support.h"

namespace respack {

namespace platform {

using respack::StatusCode;

struct Folder::Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

struct FileReplacement::State {
  HANDLE lock = INVALID_HANDLE_VALUE;  // the target, read access, holding the writer lock
  int temporaryFd = -1;                // the temporary file, denying others write and delete
  bool existed = false;
  BY_HANDLE_FILE_INFORMATION lockedIdentity = {};
  std::string folder;  // for messages and the stale-temporary search
  std::string target;
  std::string temporary;

  ~State() {
    if (temporaryFd >= 0) ::_close(temporaryFd);
    if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);
  }
};

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Status Refused(const std::string& subject, int error) {
  return Status(StatusCode::kCannotOpen, subject, error);
}

int LastErrno() {
  return ErrnoFromSystemError(::GetLastError());
}

// Where the writer lock lies: one byte at 2^62, beyond the end of any file.
OVERLAPPED LockPlace() {
  OVERLAPPED place = {};
  place.Offset = 0;
  place.OffsetHigh = 0x40000000u;
  return place;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The identity of what `path` names now; false when nothing is there.
bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION* out) {
  const HANDLE handle = ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(handle, out) != 0;
  ::CloseHandle(handle);
  return known;
}

// The file a link (or junction) at `path` leads to, as a plain path; `path` itself when it is no
// link or cannot be resolved.
std::string ResolveLinks(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  const HANDLE handle = ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  char resolved[MAX_PATH + 8];
  const DWORD length =
      ::GetFinalPathNameByHandleA(handle, resolved, DWORD(sizeof(resolved)), FILE_NAME_NORMALIZED);
  ::CloseHandle(handle);
  if (length == 0 || length >= sizeof(resolved)) return path;
  std::string result(resolved, length);
  if (result.compare(0, 4, "\\\\?\\") == 0) result.erase(0, 4);
  return result;
}

std::string RandomDigits() {
  static std::atomic<uint32_t> counter{0};
  LARGE_INTEGER now = {};
  ::QueryPerformanceCounter(&now);
  uint64_t mix = uint64_t(::GetCurrentProcessId()) * 0x9E3779B97F4A7C15ull ^
                 uint64_t(now.QuadPart) ^
                 (uint64_t(counter.fetch_add(1, std::memory_order_relaxed)) << 40);
  mix ^= mix >> 33;
  mix *= 0xff51afd7ed558ccdull;
  mix ^= mix >> 33;
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%08x", unsigned(mix & 0xFFFFFFFFu));
  return digits;
}

// A path the system accepts beyond MAX_PATH: the absolute path behind the "\\?\" prefix.
std::string LongPathForm(const std::string& path) {
  if (path.size() < MAX_PATH) return path;
  char full[32768];
  const DWORD length = ::GetFullPathNameA(path.c_str(), DWORD(sizeof(full)), full, nullptr);
  if (length == 0 || length >= sizeof(full)) return path;
  return "\\\\?\\" + std::string(full, length);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Open folders

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

namespace {

// Opens a folder so that it cannot be moved, removed or replaced while the handle lives (no
// delete sharing); `noReparse` opens a reparse point itself instead of what it leads to.
HANDLE OpenFolderHandle(const std::string& path, bool noReparse) {
  return ::CreateFileA(
      path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (noReparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

}  // namespace

Status Folder::Open(const char* path, Folder* out) {
  if (path == nullptr || out == nullptr) return Status(StatusCode::kInvalidArgument, "");
  const std::string folder = *path == '\0' ? "." : path;
  const HANDLE handle = OpenFolderHandle(folder, false);
  if (handle == INVALID_HANDLE_VALUE) return Refused(path, LastErrno());
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    return Refused(path, ENOTDIR);
  }
  out->handle_.reset(new Handle);
  out->handle_->handle = handle;
  out->handle_->path = folder;
  return Status();
}

Status Folder::OpenChild(const char* name, bool create, Folder* out) const {
  if (handle_ == nullptr || name == nullptr || out == nullptr) {
    return Status(StatusCode::kInvalidArgument, name == nullptr ? "" : name);
  }
  const std::string childPath = handle_->path + "\\" + name;
  if (create && !::CreateDirectoryA(childPath.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return Refused(childPath, LastErrno());
  }
  const HANDLE handle = OpenFolderHandle(childPath, true);
  if (handle == INVALID_HANDLE_VALUE) return Refused(childPath, LastErrno());
  BY_HANDLE_FILE_INFORMATION info = {};
  int error = 0;
  if (!::GetFileInformationByHandle(handle, &info)) {
    error = LastErrno();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ELOOP;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ENOTDIR;
  }
  if (error != 0) {
    ::CloseHandle(handle);
    return Refused(childPath, error);
  }
  out->handle_.reset(new Handle);
  out->handle_->handle = handle;
  out->handle_->path = childPath;
  return Status();
}

const std::string& Folder::Path() const {
  static const std::string none;
  return handle_ != nullptr ? handle_->path : none;
}

bool Folder::IsOpen() const {
  return handle_ != nullptr && handle_->handle != INVALID_HANDLE_VALUE;
}

// Windows writes each move through when it is made (MOVEFILE_WRITE_THROUGH) and offers no flush of
// a whole volume to an ordinary user: nothing is left to do.
Status SyncFileSystem(const Folder& folder) {
  if (!folder.IsOpen()) return Status(StatusCode::kInvalidArgument, "");
  return Status();
}

// ---------------------------------------------------------------------------------------------
// Replacement steps

void FileReplacement::StateDeleter::operator()(State* state) const {
  delete state;
}

namespace replacement {

FileReplacement::State* NewState() {
  return new FileReplacement::State;
}

Status Lock(FileReplacement::State& state, const char* path, const Folder* folder, const char* name,
            bool wait) {
  // Each new round means another writer moved its file into place while this one waited (or a
  // link was changed under us): someone made progress, so waiting on is no livelock. Only links
  // that keep changing are given up on.
  int linkChanges = 0;
  for (;;) {
    if (folder != nullptr) {
      state.folder = folder->Path();
      if (std::strpbrk(name, "\\/:") != nullptr || std::strcmp(name, ".") == 0 ||
          std::strcmp(name, "..") == 0) {
        return Status(StatusCode::kInvalidArgument, state.folder + "\\" + name);
      }
      state.target = state.folder + "\\" + name;
    } else {
      if (IsDeviceName(path)) return Refused(path, ENODEV);
      state.target = ResolveLinks(path);
      size_t split = std::string::npos;
      for (size_t i = 0; i < state.target.size(); ++i) {
        const char c = state.target[i];
        if (c == '\\' || c == '/' || c == ':') split = i;
      }
      state.folder = split == std::string::npos ? "." : state.target.substr(0, split + 1);
      if (split + 1 == state.target.size()) return Refused(path, EISDIR);
    }
    if (IsDeviceName(state.target.c_str())) return Refused(state.target, ENODEV);

    const DWORD attributes = ::GetFileAttributesA(state.target.c_str());
    const bool link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Refused(state.target, EISDIR);
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || (link && folder != nullptr)) {
      // Nothing there, or (in an open folder) a link that the move replaces itself.
      const DWORD error = ::GetLastError();
      if (attributes == INVALID_FILE_ATTRIBUTES && error != ERROR_FILE_NOT_FOUND) {
        return Refused(state.target, ErrnoFromSystemError(error));
      }
      state.existed = false;
      return Status();
    }
    if (link) {
      // A link appeared since it was resolved: resolve it again.
      if (++linkChanges < 40) continue;
      return Refused(state.target, ELOOP);
    }

    const HANDLE handle = ::CreateFileA(state.target.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) continue;
      return Refused(state.target, LastErrno());
    }
    if (!IsDiskFile(handle)) {
      ::CloseHandle(handle);
      return Refused(state.target, ENODEV);
    }
    OVERLAPPED place = LockPlace();
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0,
                      1, 0, &place)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(handle);
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return Status(StatusCode::kBusy, state.target);
      }
      return Refused(state.target, ErrnoFromSystemError(error));
    }
    BY_HANDLE_FILE_INFORMATION locked = {};
    BY_HANDLE_FILE_INFORMATION named = {};
    if (!::GetFileInformationByHandle(handle, &locked) || !IdentityOf(state.target, &named) ||
        !SameIdentity(locked, named)) {
      ::CloseHandle(handle);  // another writer moved its file here while we waited
      continue;
    }
    state.lock = handle;
    state.lockedIdentity = locked;
    state.existed = true;
    return CheckTargetFree(state);
  }
}

const std::string& TargetPath(const FileReplacement::State& state) {
  return state.target;
}

const std::string& FolderPath(const FileReplacement::State& state) {
  return state.folder;
}

bool TargetExisted(const FileReplacement::State& state) {
  return state.existed;
}

void RemoveStaleTemporaries(FileReplacement::State& state) {
  std::string prefix = state.folder;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') {
    prefix += '\\';
  }
  if (prefix == ".\\") prefix.clear();
  WIN32_FIND_DATAA item;
  const HANDLE search = ::FindFirstFileA((prefix + ".~respack-*.tmp").c_str(), &item);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // A live writer's temporary cannot be deleted: its handle shares no deletion.
    if (IsTemporaryFileName(item.cFileName)) ::DeleteFileA((prefix + item.cFileName).c_str());
  } while (::FindNextFileA(search, &item));
  ::FindClose(search);
}

Status CreateTemporary(FileReplacement::State& state, int* descriptor, bool* folderRefused) {
  *folderRefused = false;
  std::string prefix = state.folder;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') {
    prefix += '\\';
  }
  if (prefix == ".\\") prefix.clear();
  constexpr int kAttempts = 64;
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string path = LongPathForm(prefix + ".~respack-" + RandomDigits() + ".tmp");
    const int fd = ::_sopen(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYWR,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      *folderRefused = error == EACCES;
      break;
    }
    const int copy = ::_dup(fd);
    if (copy < 0) {
      error = errno;
      ::_close(fd);
      ::DeleteFileA(path.c_str());
      break;
    }
    state.temporaryFd = fd;
    state.temporary = path;
    *descriptor = copy;
    return Status();
  }
  return Status(StatusCode::kNoTemporaryName, state.folder, error);
}

const std::string& TemporaryPath(const FileReplacement::State& state) {
  return state.temporary;
}

Status CopyTargetInto(FileReplacement::State& state, int descriptor) {
  if (state.lock == INVALID_HANDLE_VALUE) return Status(StatusCode::kInvalidArgument, state.target);
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(state.lock, start, nullptr, FILE_BEGIN) ||
      ::_lseek(descriptor, 0, SEEK_SET) != 0) {
    return Status(StatusCode::kCopyFailed, state.temporary, LastErrno());
  }
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(state.lock, buffer.get(), 1 << 20, &got, nullptr)) {
      return Status(StatusCode::kCopyFailed, state.temporary, LastErrno());
    }
    if (got == 0) return Status();
    for (DWORD done = 0; done < got;) {
      const int written = ::_write(descriptor, buffer.get() + done, unsigned(got - done));
      if (written <= 0) return Status(StatusCode::kCopyFailed, state.temporary, errno);
      done += DWORD(written);
    }
  }
}

Status MatchTarget(FileReplacement::State& state) {
  if (!state.existed) return Status();
  // The attributes a file's content does not decide; read-only is not among them, since a
  // read-only target was refused.
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = ::GetFileAttributesA(state.target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Status(StatusCode::kAttributesFailed, state.temporary, LastErrno());
  }
  if ((attributes & kept) != 0 &&
      !::SetFileAttributesA(state.temporary.c_str(), (attributes & kept))) {
    return Status(StatusCode::kAttributesFailed, state.temporary, LastErrno());
  }
  return Status();
}

Status CheckTargetFree(FileReplacement::State& state) {
  if (!state.existed) return Status();
  // Someone moved another file over the one we locked (see the top of this file).
  BY_HANDLE_FILE_INFORMATION named = {};
  if (!IdentityOf(state.target, &named) || !SameIdentity(named, state.lockedIdentity)) {
    return Status(StatusCode::kBusy, state.target);
  }
  // An open for writing fails while a program maps the file (its handle shares only reading) or
  // holds it open for writing.
  const HANDLE probe = ::CreateFileA(state.target.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return Refused(state.target,
                   error == ERROR_SHARING_VIOLATION ? EBUSY : ErrnoFromSystemError(error));
  }
  ::CloseHandle(probe);
  return Status();
}

void ReleaseTemporaryForMove(FileReplacement::State& state) {
  if (state.temporaryFd >= 0) ::_close(state.temporaryFd);
  state.temporaryFd = -1;
  if (state.lock != INVALID_HANDLE_VALUE) ::CloseHandle(state.lock);
  state.lock = INVALID_HANDLE_VALUE;
}

Status MoveIntoPlace(FileReplacement::State& state) {
  if (!::MoveFileExA(state.temporary.c_str(), LongPathForm(state.target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Status(StatusCode::kRenameFailed, state.target, LastErrno());
  }
  state.temporary.clear();
  return Status();
}

Status SyncFolder(FileReplacement::State&) {
  return Status();  // the move was written through
}

Status WriteInPlace(FileReplacement::State& state, const unsigned char* data, size_t size,
                    bool sync) {
  const HANDLE file = ::CreateFileA(state.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Refused(state.target, LastErrno());
  Status status;
  LARGE_INTEGER length = {};
  ::GetFileSizeEx(file, &length);
  LARGE_INTEGER end = {};
  end.QuadPart = LONGLONG(size);
  // The room first: once the file is that long, the writes below cannot fail for want of it.
  if (end.QuadPart > length.QuadPart &&
      (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))) {
    status = Status(StatusCode::kResizeFailed, state.target, LastErrno());
  }
  LARGE_INTEGER start = {};
  if (status.ok() && !::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    status = Status(StatusCode::kWriteFailed, state.target, LastErrno());
  }
  for (size_t done = 0; status.ok() && done < size;) {
    DWORD written = 0;
    const DWORD chunk = size - done > (1u << 30) ? (1u << 30) : DWORD(size - done);
    if (!::WriteFile(file, data + done, chunk, &written, nullptr) || written == 0) {
      status = Status(StatusCode::kWriteFailed, state.target, LastErrno());
    }
    done += written;
  }
  if (status.ok() &&
      (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))) {
    status = Status(StatusCode::kResizeFailed, state.target, LastErrno());
  }
  if (status.ok() && sync && !::FlushFileBuffers(file)) {
    status = Status(StatusCode::kSyncFailed, state.target, LastErrno());
  }
  ::CloseHandle(file);
  return status;
}

void Release(FileReplacement::State& state, bool remove) {
  if (state.temporaryFd >= 0) ::_close(state.temporaryFd);
  state.temporaryFd = -1;
  if (remove && !state.temporary.empty()) ::DeleteFileA(state.temporary.c_str());
  state.temporary.clear();
  if (state.lock != INVALID_HANDLE_VALUE) ::CloseHandle(state.lock);
  state.lock = INVALID_HANDLE_VALUE;
}

}  // namespace replacement

}  // namespace platform

}  // namespace respack
