// POSIX implementation of the platform layer. Beyond POSIX it uses only Linux's ways of copying a
// file inside the kernel (FICLONE, copy_file_range), guarded so that other systems read and write.
//
// Windows share modes are rebuilt with flock(): a mapping holds a shared lock, and every open for
// writing takes an exclusive one without waiting, so each fails while the other is held.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>  // FICLONE
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/posix_support.h"
#include "platform/wildcard_match.h"

namespace respack {

namespace platform {

// The path as the operating system wants it: every '\' turned into '/'.
std::string SystemPath(const char* path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

// Opens `path` only when it names a regular file (after following links). A FIFO, a device or a
// socket is refused without blocking: an existing item is looked at before the open, so that no
// device is opened at all, and the open itself is made with O_NONBLOCK and checked with fstat, so
// that an item swapped in between cannot hold the open (a FIFO without a writer would block it
// forever). O_NONBLOCK is cleared again once the file is known to be regular. errno is EISDIR for a
// folder and ENODEV for every other item that is not a regular file.
int OpenRegularFile(const std::string& path, int flags) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int reason = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    ::close(fd);
    errno = reason;
    return -1;
  }
  // The status flags are those of the open (none of `flags` is one, but O_APPEND), so they are set
  // without asking for them first.
  if (::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Takes the lock without waiting; a lock held by another opener makes the open fail.
bool TryLock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

namespace {

// Opens for writing and takes the exclusive lock; -1 (nothing changed) when another opener maps the
// file or writes it.
int OpenForWriting(const std::string& path, int flags) {
  const int fd = OpenRegularFile(path, flags);
  if (fd < 0) return -1;
  if (!TryLock(fd, LOCK_EX)) {
    ::close(fd);
    errno = EBUSY;
    return -1;
  }
  return fd;
}

// True when a file exists at `path` and someone holds it mapped or open for writing.
bool IsHeldByAnother(const std::string& path) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  const bool held = !TryLock(fd, LOCK_EX);
  ::close(fd);
  return held;
}

enum class ItemKind { kRegularFile, kDirectory, kOther };

ItemKind KindOf(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return ItemKind::kRegularFile;
  if (S_ISDIR(info.st_mode)) return ItemKind::kDirectory;
  return ItemKind::kOther;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Folder searches

struct FolderSearch::State {
  struct Item {
    std::string name;
    ItemKind kind;
    bool link;  // the item itself is a symbolic link; `kind` is what it leads to
    bool operator<(const Item& other) const { return name < other.name; }
  };
  std::vector<Item> items;
  size_t current = 0;
};

namespace {

// Fills in the kind of the item at `path` from its own lstat `info`. A link counts as what it leads
// to (one more stat, for links only); one that leads nowhere is neither file nor folder.
void DescribeItem(const std::string& path, const struct stat& info, ItemKind& kind, bool& link) {
  link = S_ISLNK(info.st_mode);
  if (!link) {
    kind = KindOf(info);
    return;
  }
  struct stat target;
  kind = ::stat(path.c_str(), &target) == 0 ? KindOf(target) : ItemKind::kOther;
}

}  // namespace

FolderSearch::~FolderSearch() {
  Close();
}

void FolderSearch::Close() {
  delete state_;
  state_ = nullptr;
}

bool FolderSearch::Start(const char* pattern) {
  Close();
  exhausted_ = false;
  const std::string path = SystemPath(pattern);
  const size_t split = path.rfind('/');
  const std::string folder = split == std::string::npos ? "." : path.substr(0, split + 1);
  const std::string namePattern = split == std::string::npos ? path : path.substr(split + 1);
  if (namePattern.empty()) return false;  // "dir\" names no item, as on Windows

  // Owned here until the search is complete, so that running out of memory part-way through the
  // listing leaks neither the items nor the open folder.
  std::unique_ptr<State> state(new State());
  if (namePattern.find_first_of("*?") == std::string::npos) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
      state->items.push_back({namePattern, ItemKind::kOther, false});
      DescribeItem(path, info, state->items.back().kind, state->items.back().link);
    }
  } else if (DIR* opened = ::opendir(folder.c_str())) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, &::closedir);
    while (const dirent* item = ::readdir(dir.get())) {
      if (!MatchesWildcard(namePattern.c_str(), item->d_name)) continue;
      const std::string itemPath = folder + "/" + item->d_name;
      struct stat info;
      state->items.push_back({item->d_name, ItemKind::kOther, false});
      FolderSearch::State::Item& added = state->items.back();
      if (::lstat(itemPath.c_str(), &info) == 0)
        DescribeItem(itemPath, info, added.kind, added.link);
    }
    std::sort(state->items.begin(), state->items.end());
  }
  if (state->items.empty()) return false;
  state_ = state.release();
  return true;
}

bool FolderSearch::Next() {
  if (state_ == nullptr) return false;
  if (state_->current + 1 >= state_->items.size()) {
    exhausted_ = true;
    return false;
  }
  ++state_->current;
  return true;
}

const char* FolderSearch::Name() const {
  return state_->items[state_->current].name.c_str();
}

bool FolderSearch::IsDirectory() const {
  return state_->items[state_->current].kind == ItemKind::kDirectory;
}

bool FolderSearch::IsRegularFile() const {
  return state_->items[state_->current].kind == ItemKind::kRegularFile;
}

bool FolderSearch::IsSymbolicLink() const {
  return state_->items[state_->current].link;
}

respack::Status GetFileIdentity(const char* path, FileIdentity* out) {
  if (path == nullptr || out == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  struct stat info;
  if (::stat(SystemPath(path).c_str(), &info) != 0) {
    return respack::Status(respack::StatusCode::kCannotOpen, path, errno);
  }
  out->volume = static_cast<uint64_t>(info.st_dev);
  out->index = static_cast<uint64_t>(info.st_ino);
  return respack::Status();
}

// ---------------------------------------------------------------------------------------------
// Standard I/O with the share rules

std::FILE* OpenStdioFile(const char* path, const char* mode) {
  std::string cleanMode;
  for (const char* m = mode; *m != '\0'; ++m) {
    if (*m != 't') cleanMode += *m;
  }
  if (cleanMode.empty()) return nullptr;
  const bool update = cleanMode.find('+') != std::string::npos;
  const std::string systemPath = SystemPath(path);
  int fd;
  switch (cleanMode[0]) {
    case 'r':
      fd = update ? OpenForWriting(systemPath, O_RDWR) : OpenRegularFile(systemPath, O_RDONLY);
      break;
    case 'w':
      fd = OpenForWriting(systemPath, (update ? O_RDWR : O_WRONLY) | O_CREAT);
      // Truncated only now that the lock shows nobody else maps or writes the file.
      if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        fd = -1;
      }
      break;
    case 'a':
      fd = OpenForWriting(systemPath, (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND);
      break;
    default:
      return nullptr;
  }
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, cleanMode.c_str());
  if (stream == nullptr) ::close(fd);
  return stream;
}

void SetBinaryMode(std::FILE*) {}

bool SyncStdioFile(std::FILE* stream) {
  return std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

// ---------------------------------------------------------------------------------------------
// Descriptor I/O

int OpenDescriptorReadWrite(const char* path) {
  return OpenForWriting(SystemPath(path), O_RDWR);
}

int OpenDescriptorForReading(const char* path) {
  return OpenRegularFile(SystemPath(path), O_RDONLY);
}

RangeCopy CopyDescriptorRange(int from, uint32_t offset, int to, uint32_t length) {
  off_t in = off_t(offset);
#if defined(__linux__)
  while (length > 0) {
    const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, length, 0);
    if (copied > 0) {
      length -= uint32_t(copied);
      continue;
    }
    if (copied == 0) return RangeCopy::kSourceEnded;
    if (errno == EINTR) continue;
    // Not offered here (an older kernel, two file systems, a special file system): read and
    // write instead, from where it stopped. Every other error (a full disk) is the copy's.
    if (errno != ENOSYS && errno != EXDEV && errno != EOPNOTSUPP && errno != EINVAL &&
        errno != ENOTSUP) {
      return RangeCopy::kFailed;
    }
    break;
  }
#endif
  constexpr uint32_t kChunk = 1u << 20;
  std::unique_ptr<unsigned char[]> buffer;
  if (length > 0) {
    buffer.reset(new (std::nothrow) unsigned char[length < kChunk ? length : kChunk]);
    if (!buffer) {
      errno = ENOMEM;
      return RangeCopy::kFailed;
    }
  }
  while (length > 0) {
    const size_t want = length < kChunk ? length : kChunk;
    ssize_t got;
    do {
      got = ::pread(from, buffer.get(), want, in);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return RangeCopy::kFailed;
    if (got == 0) return RangeCopy::kSourceEnded;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = ::write(to, buffer.get() + done, size_t(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return RangeCopy::kFailed;
      done += written;
    }
    in += got;
    length -= uint32_t(got);
  }
  return RangeCopy::kCopied;
}

int32_t ReadDescriptor(int fd, void* buffer, uint32_t length) {
  ssize_t result;
  do {
    result = ::read(fd, buffer, length);
  } while (result < 0 && errno == EINTR);
  return int32_t(result);
}

int32_t WriteDescriptor(int fd, const void* buffer, uint32_t length) {
  ssize_t result;
  do {
    result = ::write(fd, buffer, length);
  } while (result < 0 && errno == EINTR);
  return int32_t(result);
}

int32_t SeekDescriptor(int fd, int32_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::kBegin     ? SEEK_SET
                     : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
  const off_t result = ::lseek(fd, offset, whence);
  return result < 0 || result > INT32_MAX ? -1 : int32_t(result);
}

int32_t TellDescriptor(int fd) {
  return SeekDescriptor(fd, 0, SeekOrigin::kCurrent);
}

bool CommitDescriptor(int fd) {
  return ::fsync(fd) == 0;
}

bool ResizeDescriptor(int fd, int32_t length) {
  return length >= 0 && ::ftruncate(fd, length) == 0;
}

bool ReserveDescriptorLength(int fd, int32_t length) {
  struct stat info;
  if (length < 0 || ::fstat(fd, &info) != 0) return false;
  if (info.st_size >= length) return true;
  const off_t original = info.st_size;
  int result;
  do {
    result = ::posix_fallocate(fd, 0, length);
  } while (result == EINTR);
  if (result == 0) return true;
  // posix_fallocate answers its error rather than setting errno, and callers report errno: it is
  // set to the reason below, not left as some earlier call left it.
  int error = result;
  // A file system that cannot allocate ahead gets the length alone; a size limit still refuses it.
  if (result == EOPNOTSUPP || result == EINVAL) {
    if (::ftruncate(fd, length) == 0) return true;
    error = errno;
  }
  // What a failed allocation may have added goes again.
  if (::fstat(fd, &info) == 0 && info.st_size != original) {
    if (::ftruncate(fd, original) != 0) error = errno;
  }
  errno = error;
  return false;
}

bool CloseDescriptor(int fd) {
  return ::close(fd) == 0;
}

// ---------------------------------------------------------------------------------------------
// Files and folders

respack::Status RemoveFile(const char* path) {
  const std::string systemPath = SystemPath(path);
  struct stat info;
  int error = 0;
  if (::stat(systemPath.c_str(), &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
  } else if (IsHeldByAnother(systemPath)) {
    error = EBUSY;
  } else if (::unlink(systemPath.c_str()) != 0) {
    error = errno;
  }
  if (error == 0) return respack::Status();
  return respack::Status(respack::StatusCode::kRemoveFailed, path, error);
}

// Copies what is left of `in` from its position into `out` at its position. On Linux the system
// is asked to do it without the bytes passing through the process: first by sharing the blocks
// (FICLONE, on file systems with reflinks), then with copy_file_range; a file system that offers
// neither gets plain reads and writes, which also carry on a copy_file_range that stopped part way
// for that reason (both calls move the positions along).
bool CopyDescriptorContent(int in, int out) {
#if defined(__linux__)
  if (::ioctl(out, FICLONE, in) == 0) return true;
  for (;;) {
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (copied > 0) continue;
    if (copied == 0) return true;
    if (errno == EINTR) continue;
    // Not offered here (an older kernel, two file systems, a special file system): read and
    // write instead. Every other error (a full disk, a size limit) is the copy's failure.
    if (errno != ENOSYS && errno != EXDEV && errno != EOPNOTSUPP && errno != EINVAL &&
        errno != ENOTSUP) {
      return false;
    }
    break;
  }
#endif
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[1 << 16]);
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  for (;;) {
    ssize_t got;
    do {
      got = ::read(in, buffer.get(), size_t(1) << 16);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = ::write(out, buffer.get() + done, size_t(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
  }
}

respack::Status MakeDirectory(const char* path) {
  if (path == nullptr) return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  const std::string systemPath = SystemPath(path);
  if (::mkdir(systemPath.c_str(), 0777) == 0) return respack::Status();
  const int error = errno;
  struct stat info;
  if (error == EEXIST && ::stat(systemPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return respack::Status();
  }
  return respack::Status(respack::StatusCode::kCannotOpen, path, error);
}

respack::Status LookAtPath(const char* path, bool followLinks, PathInfo* out) {
  if (path == nullptr || out == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  *out = PathInfo();
  struct stat info;
  const std::string systemPath = SystemPath(path);
  const int looked =
      followLinks ? ::stat(systemPath.c_str(), &info) : ::lstat(systemPath.c_str(), &info);
  if (looked != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return respack::Status();
    return respack::Status(respack::StatusCode::kCannotOpen, path, error);
  }
  if (S_ISREG(info.st_mode)) {
    out->kind = PathKind::kFile;
    out->size = uint64_t(info.st_size);
  } else {
    out->kind = S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
  }
  return respack::Status();
}

respack::Status AbsolutePath(const char* path, std::string* out) {
  if (path == nullptr || out == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  std::string systemPath = SystemPath(path);
  if (!systemPath.empty() && systemPath[0] == '/') {
    *out = systemPath;
    return respack::Status();
  }
  std::unique_ptr<char, void (*)(void*)> current(::getcwd(nullptr, 0), std::free);
  if (current == nullptr) return respack::Status(respack::StatusCode::kCannotOpen, path, errno);
  std::string joined = current.get();
  if (joined.empty() || joined.back() != '/') joined += '/';
  *out = joined + systemPath;
  return respack::Status();
}

respack::Status ChangeDirectory(const char* path) {
  if (path == nullptr) return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  if (::chdir(SystemPath(path).c_str()) != 0) {
    return respack::Status(respack::StatusCode::kCannotOpen, path, errno);
  }
  return respack::Status();
}

// ---------------------------------------------------------------------------------------------
// Process

uint32_t GetExecutablePath(char* buffer, uint32_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path));
  if (length <= 0 || size_t(length) >= sizeof(path) || uint32_t(length) >= size) return 0;
  for (ssize_t i = 0; i < length; ++i) buffer[i] = path[i] == '/' ? '\\' : path[i];
  buffer[length] = '\0';
  return uint32_t(length);
}

// ---------------------------------------------------------------------------------------------
// Debugger output

void DebugOutput(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
}

std::string LastErrorText() {
  return ErrorNumberText(errno);
}

std::string ErrorNumberText(int code) {
  return std::strerror(code);
}

}  // namespace platform

}  // namespace respack
