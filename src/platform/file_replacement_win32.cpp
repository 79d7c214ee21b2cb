// Win32 steps of a file replacement, and open folders.
//
// The writer lock is a named mutex whose name comes from the target's full path, letter case
// aside, so that writers in every process of the session take turns on one file; a writer that
// dies lets go of it (the next one finds the mutex abandoned and takes it). Threads of one process
// take turns before they ask for the mutex, which a thread could otherwise take twice. No handle
// of the target is held while the lock is: Windows cannot move a file over one that is open.
// The mutex belongs to the thread that took it, so a replacement should end on the thread that
// began it; one that ends elsewhere leaves the mutex to be found abandoned when that thread ends.
//
// The temporary file is opened denying others write and delete access for as long as its writer
// holds it: a stale temporary is one that can be deleted. Paths that a temporary name would take
// past MAX_PATH go to the wide functions of the system in their "\\?\" form.
#include "platform/win32_support.h"
// The C runtime's descriptor and share-mode headers.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/replacement_steps.h"

namespace respack {

namespace platform {

using respack::StatusCode;

struct Folder::Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

struct FileReplacement::State : replacement::Paths {
  HANDLE mutex = nullptr;  // the writer lock, when held
  std::string turn;        // this process's turn on the target, when held (its mutex name)
  int temporaryFd = -1;    // the temporary file, denying others write and delete

  ~State();
};

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Status Refused(const std::string& subject, int error) {
  return Status(StatusCode::kCannotOpen, subject, error);
}

// The threads of this process that hold a turn on a target, by the target's mutex name.
std::mutex turnsMutex;
std::condition_variable turnsChanged;
std::set<std::string> turnsHeld;

bool TakeTurn(const std::string& key, bool wait) {
  std::unique_lock<std::mutex> lock(turnsMutex);
  while (turnsHeld.count(key) != 0) {
    if (!wait) return false;
    turnsChanged.wait(lock);
  }
  turnsHeld.insert(key);
  return true;
}

void GiveTurnBack(const std::string& key) {
  {
    std::lock_guard<std::mutex> lock(turnsMutex);
    turnsHeld.erase(key);
  }
  turnsChanged.notify_all();
}

// The name of the writer lock of the file at `path`: its full path, letter case aside, hashed.
std::string MutexNameFor(const std::string& path) {
  char full[32768];
  const DWORD length = ::GetFullPathNameA(path.c_str(), DWORD(sizeof(full)), full, nullptr);
  std::string text = length > 0 && length < sizeof(full) ? std::string(full, length) : path;
  uint64_t hash = 1469598103934665603ull;
  for (char c : text) {
    const char folded = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c == '/' ? '\\' : c;
    hash = (hash ^ uint64_t(static_cast<unsigned char>(folded))) * 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof(name), "Local\\respack-writer-%016llx", (unsigned long long)hash);
  return name;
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

// A path as the wide functions of the system take it: converted from the ANSI code page and, when
// it is MAX_PATH long or longer (a temporary name beside a long target makes it so), made absolute
// behind the "\\?\" prefix. The ANSI functions stop at MAX_PATH whatever the prefix.
std::wstring WidePath(const std::string& path) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), int(path.size()), nullptr, 0);
  std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), int(path.size()), &wide[0], length);
  }
  if (wide.size() < MAX_PATH) return wide;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  if (written == 0 || written >= needed) return wide;
  full.resize(written);
  return L"\\\\?\\" + full;
}

// `path` as the system's own layer names files ("\??\C:\...", "\??\UNC\server\..."), the
// form a rename through a handle takes.
std::wstring NtPath(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (wide.compare(0, 4, L"\\\\?\\") != 0) {
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed != 0) {
      std::wstring full(needed, L'\0');
      const DWORD written = ::GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
      if (written != 0 && written < needed) {
        full.resize(written);
        wide = full;
      }
    }
  } else {
    wide.erase(0, 4);
  }
  if (wide.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + wide.substr(2);
  return L"\\??\\" + wide;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Open folders

void Folder::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

namespace {

// Opens a folder so that it cannot be moved, removed or replaced while the handle lives (no
// delete sharing); `noReparse` opens a reparse point itself instead of what it leads to.
HANDLE OpenFolderHandle(const std::string& path, bool noReparse) {
  return ::CreateFileA(
      path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (noReparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

// 0 when `handle` (from OpenFolderHandle) is open on a folder; otherwise the errno value that says
// why not, with the handle closed. With `noReparse`, a reparse point (a link or a junction) is
// refused too, with ELOOP.
int CheckFolderHandle(HANDLE handle, bool noReparse) {
  if (handle == INVALID_HANDLE_VALUE) return LastErrno();
  BY_HANDLE_FILE_INFORMATION info = {};
  int error = 0;
  if (!::GetFileInformationByHandle(handle, &info)) {
    error = LastErrno();
  } else if (noReparse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ELOOP;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ENOTDIR;
  }
  if (error != 0) ::CloseHandle(handle);
  return error;
}

}  // namespace

namespace replacement {

const char kFolderSeparator[] = "\\";

int OpenFolder(const Folder* parent, const std::string& path, const char* name, bool create,
               Folder::HandlePtr* out) {
  (void)name;  // `path` already names the child
  if (parent != nullptr && create && !::CreateDirectoryA(path.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return LastErrno();
  }
  const bool noReparse = parent != nullptr;
  const HANDLE handle = OpenFolderHandle(path, noReparse);
  const int error = CheckFolderHandle(handle, noReparse);
  if (error != 0) return error;
  out->reset(new Folder::Handle);
  (*out)->handle = handle;
  return 0;
}

}  // namespace replacement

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

FileReplacement::State::~State() {
  replacement::Release(*this, false);
}

namespace replacement {

namespace {

// The folder of the target, ending in a separator, or empty for the current folder.
std::string FolderPrefix(const std::string& folder) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') {
    prefix += '\\';
  }
  if (prefix == ".\\") prefix.clear();
  return prefix;
}

void ReleaseLock(FileReplacement::State& state) {
  if (state.mutex != nullptr) {
    ::ReleaseMutex(state.mutex);
    ::CloseHandle(state.mutex);
    state.mutex = nullptr;
  }
  if (!state.turn.empty()) {
    GiveTurnBack(state.turn);
    state.turn.clear();
  }
}

}  // namespace

const Paths& PathsOf(const FileReplacement::State& state) {
  return state;
}

FileReplacement::State* NewState() {
  return new FileReplacement::State;
}

Status Lock(FileReplacement::State& state, const char* path, const Folder* folder, const char* name,
            bool wait) {
  if (folder != nullptr) {
    state.folder = folder->Path();
    if (std::strpbrk(name, "\\/:") != nullptr || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0) {
      return Status(StatusCode::kInvalidArgument, state.folder + "\\" + name);
    }
    state.target = FolderPrefix(state.folder) + name;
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

  // The turn in this process, then the lock across processes.
  const std::string key = MutexNameFor(state.target);
  if (!TakeTurn(key, wait)) return Status(StatusCode::kBusy, state.target);
  state.turn = key;
  state.mutex = ::CreateMutexA(nullptr, FALSE, key.c_str());
  if (state.mutex == nullptr) {
    const int error = LastErrno();
    ReleaseLock(state);
    return Refused(state.target, error);
  }
  const DWORD waited = ::WaitForSingleObject(state.mutex, wait ? INFINITE : 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(state.mutex);
    state.mutex = nullptr;
    ReleaseLock(state);
    return Status(StatusCode::kBusy, state.target);
  }

  const DWORD attributes = ::GetFileAttributesW(WidePath(state.target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return Refused(state.target, ErrnoFromSystemError(error));
    state.existed = false;  // the move creates the file
    return Status();
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Refused(state.target, EISDIR);
  // In an open folder a link where the file goes is replaced by the file itself.
  if (folder != nullptr && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    state.existed = false;
    return Status();
  }
  const HANDLE handle = ::CreateFileW(WidePath(state.target).c_str(), GENERIC_READ, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Refused(state.target, LastErrno());
  const bool disk = IsDiskFile(handle);
  ::CloseHandle(handle);
  if (!disk) return Refused(state.target, ENODEV);
  state.existed = true;
  return CheckTargetFree(state);
}

void RemoveStaleTemporaries(FileReplacement::State& state) {
  const std::string prefix = FolderPrefix(state.folder);
  WIN32_FIND_DATAW item;
  const HANDLE search = ::FindFirstFileW(WidePath(prefix + ".~respack-*.tmp").c_str(), &item);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Temporary names are plain ASCII: any other name found is no temporary of ours.
    char name[MAX_PATH] = {};
    bool ascii = true;
    for (size_t i = 0; item.cFileName[i] != L'\0' && i + 1 < sizeof(name); ++i) {
      ascii = ascii && item.cFileName[i] < 128;
      name[i] = char(item.cFileName[i]);
    }
    // A live writer's temporary cannot be deleted: its handle shares no deletion.
    if (ascii && IsTemporaryFileName(name)) ::DeleteFileW(WidePath(prefix + name).c_str());
  } while (::FindNextFileW(search, &item));
  ::FindClose(search);
}

Status CreateTemporary(FileReplacement::State& state, int* descriptor, bool* folderRefused) {
  *folderRefused = false;
  const std::string prefix = FolderPrefix(state.folder);
  constexpr int kAttempts = 64;
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string path = prefix + ".~respack-" + RandomDigits() + ".tmp";
    const HANDLE handle =
        ::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                      FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      error = ErrnoFromSystemError(code);
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      *folderRefused = code == ERROR_ACCESS_DENIED;
      break;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      error = errno;
      ::CloseHandle(handle);
      ::DeleteFileW(WidePath(path).c_str());
      break;
    }
    const int copy = ::_dup(fd);
    if (copy < 0) {
      error = errno;
      ::_close(fd);
      ::DeleteFileW(WidePath(path).c_str());
      break;
    }
    state.temporaryFd = fd;
    state.temporary = path;
    *descriptor = copy;
    return Status();
  }
  return Status(StatusCode::kNoTemporaryName, state.folder, error);
}

Status CopyTargetInto(FileReplacement::State& state, int descriptor) {
  if (!state.existed) return Status(StatusCode::kInvalidArgument, state.target);
  const HANDLE source = ::CreateFileW(WidePath(state.target).c_str(), GENERIC_READ, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (source == INVALID_HANDLE_VALUE) {
    return Status(StatusCode::kCopyFailed, state.temporary, LastErrno());
  }
  Status status;
  if (::_lseek(descriptor, 0, SEEK_SET) != 0) {
    status = Status(StatusCode::kCopyFailed, state.temporary, errno);
  }
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  while (status.ok()) {
    DWORD got = 0;
    if (!::ReadFile(source, buffer.get(), 1 << 20, &got, nullptr)) {
      status = Status(StatusCode::kCopyFailed, state.temporary, LastErrno());
      break;
    }
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      const int written = ::_write(descriptor, buffer.get() + done, unsigned(got - done));
      if (written <= 0) {
        status = Status(StatusCode::kCopyFailed, state.temporary, errno);
        break;
      }
      done += DWORD(written);
    }
  }
  ::CloseHandle(source);
  return status;
}

Status MatchTarget(FileReplacement::State& state) {
  if (!state.existed) return Status();
  // The attributes a file's content does not decide; read-only is not among them, since a
  // read-only target was refused.
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = ::GetFileAttributesW(WidePath(state.target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Status(StatusCode::kAttributesFailed, state.temporary, LastErrno());
  }
  if ((attributes & kept) != 0 &&
      !::SetFileAttributesW(WidePath(state.temporary).c_str(), (attributes & kept))) {
    return Status(StatusCode::kAttributesFailed, state.temporary, LastErrno());
  }
  return Status();
}

Status CheckTargetFree(FileReplacement::State& state) {
  if (!state.existed) return Status();
  // An open for writing fails while a program maps the file (its handle shares only reading) or
  // holds it open for writing, and on a read-only file.
  const HANDLE probe = ::CreateFileW(WidePath(state.target).c_str(), GENERIC_WRITE, kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return Refused(state.target,
                   error == ERROR_SHARING_VIOLATION ? EBUSY : ErrnoFromSystemError(error));
  }
  ::CloseHandle(probe);
  return Status();
}

Status MoveIntoPlace(FileReplacement::State& state) {
  // The temporary is renamed through the handle that has held it since it was made, so that it is
  // never without its writer's hold: closed first and moved by name, it could be taken for stale
  // by another writer's search in that moment, and that writer's delete, begun on the temporary,
  // would land on the target the move had just made of it.
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(state.temporaryFd));
  const std::wstring target = NtPath(state.target);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
  // A program reading the target without sharing its deletion keeps it from being replaced while
  // it reads; loads are short, so the move is tried again for a while before it is given up.
  constexpr int kTries = 400;
  for (int attempt = 1;; ++attempt) {
    if (::SetFileInformationByHandle(handle, FileRenameInfo, rename, DWORD(buffer.size()))) break;
    const DWORD error = ::GetLastError();
    const bool inUse = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                       error == ERROR_LOCK_VIOLATION;
    if (!inUse || attempt == kTries) {
      return Status(StatusCode::kRenameFailed, state.target, ErrnoFromSystemError(error));
    }
    ::Sleep(attempt < 20 ? 0 : 5);
  }
  // The handle now holds the target; it is kept until the flush below or the release.
  state.temporary.clear();
  return Status();
}

Status SyncFolder(FileReplacement::State& state) {
  // Flushing the moved file through its handle writes its metadata, the new name included; a
  // folder cannot be flushed on its own.
  if (state.temporaryFd < 0) return Status();
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(state.temporaryFd));
  if (::FlushFileBuffers(handle)) return Status();
  return Status(StatusCode::kSyncFailed, state.target, LastErrno());
}

Status WriteInPlace(FileReplacement::State& state, const unsigned char* data, size_t size,
                    bool sync) {
  const HANDLE file = ::CreateFileW(WidePath(state.target).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (remove && !state.temporary.empty()) ::DeleteFileW(WidePath(state.temporary).c_str());
  state.temporary.clear();
  ReleaseLock(state);
}

}  // namespace replacement

}  // namespace platform

}  // namespace respack
