// POSIX steps of a file replacement, and open folders.
//
// Every name is reached relative to the target's open folder (openat, renameat, unlinkat), so a
// folder renamed or swapped for a link while the replacement runs cannot redirect it, and no path
// grows longer than the target's own.
//
// Locks, three kinds, each with one job:
// - the writer lock: an open-file-description lock (F_OFD_SETLK) over the whole target, taken
//   through a read-write descriptor of the target and held until the replacement ends. It binds
//   every descriptor, threads of one process included, and leaves the share rules' flock() locks
//   alone (a mounted package holds a shared flock, which this lock does not disturb). A target
//   that does not exist yet takes no lock: nobody read it, so nobody can lose a change to it.
//   Where the system has no open-file-description locks, a flock() of the folder serves.
// - the share rules' flock() on the target, probed (never held) at the start and before the move,
//   so that a mapped package is not replaced;
// - the temporary file's own flock(), held by its writer for its whole life: a temporary whose
//   lock can be taken belongs to a writer that is gone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/file_replacement.h"
#include "platform/posix_support.h"
#include "platform/replacement_steps.h"

namespace respack {

namespace platform {

using respack::StatusCode;

struct Folder::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

struct FileReplacement::State : replacement::Paths {
  int folderFd = -1;          // the target's folder
  bool folderLocked = false;  // the writer lock is the folder's flock()
  int targetFd = -1;          // the target, read-write, holding the writer lock; -1 when missing
  int temporaryFd = -1;       // the temporary file, holding its writer's flock()
  std::string name;           // the target's name in the folder
  std::string temporaryName;
  struct stat targetInfo = {};

  ~State() {
    if (temporaryFd >= 0) ::close(temporaryFd);
    if (targetFd >= 0) ::close(targetFd);
    if (folderFd >= 0) ::close(folderFd);
  }
};

namespace {

int OpenAt(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `name` in `folder` is still the file open as `fd` (no one removed or replaced it).
bool StillNamed(int folder, const char* name, int fd) {
  struct stat named;
  struct stat open;
  return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
         SameFile(named, open);
}

bool FlockWaiting(int fd, int operation, bool wait) {
  int result;
  do {
    result = ::flock(fd, operation | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The writer lock on an open target; false with errno EWOULDBLOCK when held and not waiting.
bool LockTarget(int fd, bool wait) {
#if defined(F_OFD_SETLKW)
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  int result;
  do {
    result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && (errno == EAGAIN || errno == EACCES)) errno = EWOULDBLOCK;
  return result == 0;
#else
  (void)fd;
  (void)wait;
  return true;
#endif
}

constexpr bool kTargetLocksAvailable =
#if defined(F_OFD_SETLKW)
    true;
#else
    false;
#endif

// Follows the symbolic links of `path` to the item they end at, which need not exist (a link that
// leads nowhere names the file to create). Relative link texts count from the link's folder.
bool ResolveLinks(std::string path, std::string* out) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *out = path;
      return true;
    }
    char text[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof(text) - 1);
    if (length < 0) return false;
    text[length] = '\0';
    if (text[0] == '/') {
      path = text;
    } else {
      const size_t split = path.rfind('/');
      path = (split == std::string::npos ? std::string() : path.substr(0, split + 1)) + text;
    }
  }
  errno = ELOOP;
  return false;
}

std::string RandomDigits() {
  static std::atomic<uint32_t> counter{0};
  uint64_t mix = uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull ^
                 uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (uint64_t(counter.fetch_add(1, std::memory_order_relaxed)) << 40);
  mix ^= mix >> 33;
  mix *= 0xff51afd7ed558ccdull;
  mix ^= mix >> 33;
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%08x", unsigned(mix & 0xFFFFFFFFu));
  return digits;
}

// The permission bits a file created now gets from a 0666 creation: the process's umask, read
// without changing it where the system tells it (/proc), since umask() itself would change it for
// every thread for a moment.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof(line), status) != nullptr) {
        unsigned value;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          mask = mode_t(value);
          break;
        }
      }
      std::fclose(status);
    }
    return mode_t(0666 & ~mask);
  }();
  return mode;
}

Status Refused(const std::string& subject, int error) {
  return Status(StatusCode::kCannotOpen, subject, error);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Open folders

void Folder::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

namespace replacement {

const char kFolderSeparator[] = "/";

int OpenFolder(const Folder* parent, const std::string& path, const char* name, bool create,
               Folder::HandlePtr* out) {
  int fd;
  if (parent == nullptr) {
    const std::string systemPath = SystemPath(path.c_str());
    do {
      fd = ::open(systemPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
  } else {
    const int parentFd = parent->NativeHandle()->fd;
    if (create && ::mkdirat(parentFd, name, 0777) != 0 && errno != EEXIST) return errno;
    fd = OpenAt(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
      // O_NOFOLLOW and O_DIRECTORY both fail with their own errors; say which rule was broken.
      int error = errno;
      struct stat info;
      if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        error = S_ISLNK(info.st_mode) ? ELOOP : S_ISDIR(info.st_mode) ? error : ENOTDIR;
      }
      return error;
    }
  }
  out->reset(new Folder::Handle);
  (*out)->fd = fd;
  return 0;
}

}  // namespace replacement

Status SyncFileSystem(const Folder& folder) {
  if (!folder.IsOpen()) return Status(StatusCode::kInvalidArgument, "");
  const int fd = folder.NativeHandle()->fd;
#if defined(__linux__)
  if (::syncfs(fd) == 0) return Status();
#else
  if (::fsync(fd) == 0) return Status();
#endif
  return Status(StatusCode::kSyncFailed, folder.Path(), errno);
}

// ---------------------------------------------------------------------------------------------
// Replacement steps

void FileReplacement::StateDeleter::operator()(State* state) const {
  delete state;
}

namespace replacement {

const Paths& PathsOf(const FileReplacement::State& state) {
  return state;
}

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
    if (state.folderFd >= 0) ::close(state.folderFd);
    state.folderFd = -1;
    if (folder != nullptr) {
      state.folder = folder->Path();
      state.name = name;
      if (state.name.find('/') != std::string::npos || state.name == "." || state.name == "..") {
        return Status(StatusCode::kInvalidArgument, state.folder + "/" + state.name);
      }
      state.folderFd = ::fcntl(folder->NativeHandle()->fd, F_DUPFD_CLOEXEC, 0);
      if (state.folderFd < 0) return Refused(state.folder, errno);
    } else {
      std::string resolved;
      if (!ResolveLinks(SystemPath(path), &resolved)) return Refused(path, errno);
      const size_t split = resolved.rfind('/');
      state.folder = split == std::string::npos ? "."
                     : split == 0               ? "/"
                                                : resolved.substr(0, split);
      state.name = split == std::string::npos ? resolved : resolved.substr(split + 1);
      if (state.name.empty()) return Refused(path, EISDIR);
      do {
        state.folderFd = ::open(state.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      } while (state.folderFd < 0 && errno == EINTR);
      if (state.folderFd < 0) return Refused(path, errno);
    }
    state.target = (state.folder == "/" ? std::string() : state.folder) + "/" + state.name;
    if (folder == nullptr && path[0] != '/' && state.folder == "." && state.target.size() > 2) {
      state.target = state.name;
    }

    // Opened without following a link, and without blocking on a FIFO: whatever is named now.
    const int fd = OpenAt(state.folderFd, state.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      struct stat info;
      if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Refused(state.target, ENODEV);
      }
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return Refused(state.target, error);
      }
      bool locked;
      if (kTargetLocksAvailable) {
        locked = LockTarget(fd, wait);
      } else {
        locked = FlockWaiting(state.folderFd, LOCK_EX, wait);
        state.folderLocked = locked;
      }
      if (!locked) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Status(StatusCode::kBusy, state.target);
        return Refused(state.target, error);
      }
      // Another writer may have moved its file over this one while we waited: lock that one.
      if (!StillNamed(state.folderFd, state.name.c_str(), fd)) {
        ::close(fd);
        continue;
      }
      state.targetFd = fd;
      state.targetInfo = info;
      state.existed = true;
      return CheckTargetFree(state);
    }
    const int error = errno;
    // A link appeared at the resolved name: resolve it again.
    if (error == ELOOP && folder == nullptr && ++linkChanges < 40) continue;
    // A missing target, or (in a folder, no link followed) a link where the file goes: the move
    // creates the file, or replaces the link itself. No lock is taken: no writer read what is
    // there, so none can lose a change to another; creators race, and the last move wins whole.
    if (error == ENOENT || (error == ELOOP && folder != nullptr)) {
      struct stat info;
      if (error == ELOOP &&
          ::fstatat(state.folderFd, state.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISLNK(info.st_mode)) {
        return Refused(state.target, ENODEV);
      }
      state.existed = false;
      return Status();
    }
    return Refused(state.target, error == ENXIO || error == EWOULDBLOCK ? ENODEV : error);
  }
}

void RemoveStaleTemporaries(FileReplacement::State& state) {
  const int listFd = ::fcntl(state.folderFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return;
  DIR* list = ::fdopendir(listFd);
  if (list == nullptr) {
    ::close(listFd);
    return;
  }
  ::rewinddir(list);
  while (const dirent* item = ::readdir(list)) {
    if (!IsTemporaryFileName(item->d_name)) continue;
    const int fd = OpenAt(state.folderFd, item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // Its writer holds this lock while it lives; taking it means the writer is gone. The name is
    // checked to be this very file before it goes.
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && TryLock(fd, LOCK_EX) &&
        StillNamed(state.folderFd, item->d_name, fd)) {
      ::unlinkat(state.folderFd, item->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(list);
}

Status CreateTemporary(FileReplacement::State& state, int* descriptor, bool* folderRefused) {
  *folderRefused = false;
  // Never wider than the target's own permissions, from the first byte on.
  const mode_t mode = state.existed ? mode_t(0600 & state.targetInfo.st_mode) : mode_t(0600);
  constexpr int kAttempts = 64;
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = ".~respack-" + RandomDigits() + ".tmp";
    const int fd = OpenAt(state.folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                          mode | S_IRUSR | S_IWUSR);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      *folderRefused = error == EACCES || error == EPERM || error == EROFS;
      break;
    }
    // The lock says the writer lives. A cleaner that came between the creation and the lock may
    // have taken the new file for a stale one: then it is gone, and another name is tried.
    if (!FlockWaiting(fd, LOCK_EX, true) || !StillNamed(state.folderFd, name.c_str(), fd)) {
      ::close(fd);
      continue;
    }
    if (mode != (mode | S_IRUSR | S_IWUSR)) ::fchmod(fd, mode);
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      error = errno;
      ::unlinkat(state.folderFd, name.c_str(), 0);
      ::close(fd);
      break;
    }
    state.temporaryFd = fd;
    state.temporaryName = name;
    state.temporary = (state.folder == "/" ? std::string() : state.folder) + "/" + name;
    *descriptor = copy;
    return Status();
  }
  return Status(StatusCode::kNoTemporaryName, state.folder, error);
}

Status CopyTargetInto(FileReplacement::State& state, int descriptor) {
  if (state.targetFd < 0) return Status(StatusCode::kInvalidArgument, state.target);
  if (::lseek(state.targetFd, 0, SEEK_SET) != 0 || ::lseek(descriptor, 0, SEEK_SET) != 0 ||
      !CopyDescriptorContent(state.targetFd, descriptor)) {
    return Status(StatusCode::kCopyFailed, state.temporary, errno);
  }
  return Status();
}

Status MatchTarget(FileReplacement::State& state) {
  const int fd = state.temporaryFd;
  if (!state.existed) {
    if (::fchmod(fd, NewFileMode()) != 0) {
      return Status(StatusCode::kAttributesFailed, state.temporary, errno);
    }
    return Status();
  }
  struct stat target;
  if (::fstat(state.targetFd, &target) != 0) {
    return Status(StatusCode::kAttributesFailed, state.temporary, errno);
  }
  struct stat current;
  if (::fstat(fd, &current) != 0) {
    return Status(StatusCode::kAttributesFailed, state.temporary, errno);
  }
  // The owner and group where the caller may give them (root, or a group the caller is in); a
  // caller who may not keeps the file under its own name, as any program that rewrites a file
  // under its own account would.
  if (current.st_uid != target.st_uid || current.st_gid != target.st_gid) {
    if (::fchown(fd, target.st_uid, target.st_gid) != 0 && current.st_gid != target.st_gid) {
      ::fchown(fd, uid_t(-1), target.st_gid);
    }
  }
  // After the owner: changing it may clear the set-user and set-group bits.
  if (::fchmod(fd, target.st_mode & 07777) != 0) {
    return Status(StatusCode::kAttributesFailed, state.temporary, errno);
  }
  return Status();
}

Status CheckTargetFree(FileReplacement::State& state) {
  if (state.targetFd < 0) return Status();
  // The share rules' lock: a program that maps the file or writes it holds it for as long as it
  // does. Other writers' probes and the stale-temporary cleaner hold it for an instant only, so a
  // refusal is believed after a few tries a millisecond apart.
  constexpr int kTries = 8;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (TryLock(state.targetFd, LOCK_EX)) {
      ::flock(state.targetFd, LOCK_UN);
      return Status();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Refused(state.target, EBUSY);
}

Status MoveIntoPlace(FileReplacement::State& state) {
  if (::renameat(state.folderFd, state.temporaryName.c_str(), state.folderFd, state.name.c_str()) !=
      0) {
    return Status(StatusCode::kRenameFailed, state.target, errno);
  }
  state.temporary.clear();
  state.temporaryName.clear();
  // The file is the target now: its writer's lock must not look like a program holding it.
  ::close(state.temporaryFd);
  state.temporaryFd = -1;
  return Status();
}

Status SyncFolder(FileReplacement::State& state) {
  if (::fsync(state.folderFd) == 0) return Status();
  const int error = errno;
  // Some file systems cannot flush a folder at all; there is nothing more to be had then.
  if (error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP) return Status();
  return Status(StatusCode::kSyncFailed, state.folder, error);
}

Status WriteInPlace(FileReplacement::State& state, const unsigned char* data, size_t size,
                    bool sync) {
  const int fd = state.targetFd;
  if (fd < 0 || size > size_t(INT32_MAX)) return Status(StatusCode::kWriteFailed, state.target);
  // The room first: once it is had, the writes below cannot fail for want of it.
  struct stat info;
  if (::fstat(fd, &info) != 0) return Status(StatusCode::kWriteFailed, state.target, errno);
  if (off_t(size) > info.st_size) {
    const int result = ::posix_fallocate(fd, info.st_size, off_t(size) - info.st_size);
    if (result != 0 && result != EOPNOTSUPP && result != EINVAL) {
      ::ftruncate(fd, info.st_size);
      return Status(StatusCode::kResizeFailed, state.target, result);
    }
  }
  for (size_t done = 0; done < size;) {
    const ssize_t written = ::pwrite(fd, data + done, size - done, off_t(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Status(StatusCode::kWriteFailed, state.target, errno);
    done += size_t(written);
  }
  if (::ftruncate(fd, off_t(size)) != 0) {
    return Status(StatusCode::kResizeFailed, state.target, errno);
  }
  if (sync && ::fsync(fd) != 0) return Status(StatusCode::kSyncFailed, state.target, errno);
  return Status();
}

void Release(FileReplacement::State& state, bool remove) {
  if (remove && !state.temporaryName.empty() && state.temporaryFd >= 0 &&
      StillNamed(state.folderFd, state.temporaryName.c_str(), state.temporaryFd)) {
    ::unlinkat(state.folderFd, state.temporaryName.c_str(), 0);
  }
  state.temporary.clear();
  state.temporaryName.clear();
  if (state.temporaryFd >= 0) ::close(state.temporaryFd);
  state.temporaryFd = -1;
  if (state.targetFd >= 0) ::close(state.targetFd);  // lets go of the writer lock
  state.targetFd = -1;
  if (state.folderFd >= 0) ::close(state.folderFd);  // and of the folder's, when it was that
  state.folderFd = -1;
  state.folderLocked = false;
}

}  // namespace replacement

}  // namespace platform

}  // namespace respack
