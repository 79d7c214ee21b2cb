// POSIX implementation of the platform layer.
//
// Windows share modes are rebuilt with flock(): a mapping holds a shared lock, and every open for
// writing takes an exclusive one without waiting, so each fails while the other is held.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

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
  const int statusFlags = ::fcntl(fd, F_GETFL);
  if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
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

// Windows wildcard matching: '*' any run of characters, '?' any one character; "*.*" matches every
// name, with or without a dot.
bool MatchesPattern(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      starPattern = pattern++;
      starName = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern + 1;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Read-only file mappings

bool MapFileReadOnly(const char* path, MappedFile* out) {
  *out = MappedFile();
  const int fd = OpenRegularFile(SystemPath(path), O_RDONLY);
  if (fd < 0) return false;
  struct stat info;
  if (!TryLock(fd, LOCK_SH) || ::fstat(fd, &info) != 0 || info.st_size == 0 ||
      uint64_t(info.st_size) > UINT32_MAX) {
    ::close(fd);
    return false;
  }
  void* view = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  out->data = static_cast<const unsigned char*>(view);
  out->size = uint32_t(info.st_size);
  out->file = fd;
  out->mapping = 1;  // the view itself is the mapping on POSIX
  return true;
}

void UnmapFile(MappedFile* file) {
  if (file->data != nullptr) ::munmap(const_cast<unsigned char*>(file->data), file->size);
  if (file->file >= 0) ::close(int(file->file));  // also drops the shared lock
  *file = MappedFile();
}

// ---------------------------------------------------------------------------------------------
// Folder searches

struct FolderSearch::State {
  struct Item {
    std::string name;
    ItemKind kind;
    bool operator<(const Item& other) const { return name < other.name; }
  };
  std::vector<Item> items;
  size_t current = 0;
};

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
    if (::stat(path.c_str(), &info) == 0) state->items.push_back({namePattern, KindOf(info)});
  } else if (DIR* opened = ::opendir(folder.c_str())) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, &::closedir);
    while (const dirent* item = ::readdir(dir.get())) {
      if (!MatchesPattern(namePattern.c_str(), item->d_name)) continue;
      // A link counts as what it leads to; one that leads nowhere is neither file nor folder.
      struct stat info;
      const bool found = ::stat((folder + "/" + item->d_name).c_str(), &info) == 0;
      state->items.push_back({item->d_name, found ? KindOf(info) : ItemKind::kOther});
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

bool PathExists(const char* pattern) {
  FolderSearch search;
  return search.Start(pattern);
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

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

// ---------------------------------------------------------------------------------------------
// Descriptor I/O

int OpenDescriptorReadWrite(const char* path) {
  return OpenForWriting(SystemPath(path), O_RDWR);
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
  // A file system that cannot allocate ahead gets the length alone; a size limit still refuses it.
  if ((result == EOPNOTSUPP || result == EINVAL) && ::ftruncate(fd, length) == 0) return true;
  // What a failed allocation may have added goes again.
  if (::fstat(fd, &info) == 0 && info.st_size != original) {
    if (::ftruncate(fd, original) != 0) return false;
  }
  return false;
}

bool CloseDescriptor(int fd) {
  return ::close(fd) == 0;
}

// ---------------------------------------------------------------------------------------------
// Files and folders

bool RemoveFile(const char* path) {
  const std::string systemPath = SystemPath(path);
  struct stat info;
  if (::stat(systemPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (IsHeldByAnother(systemPath)) return false;
  return ::unlink(systemPath.c_str()) == 0;
}

bool ReplaceFile(const char* from, const char* to) {
  const std::string target = SystemPath(to);
  if (IsHeldByAnother(target)) return false;
  return ::rename(SystemPath(from).c_str(), target.c_str()) == 0;
}

bool MakeDirectory(const char* path) {
  const std::string systemPath = SystemPath(path);
  if (::mkdir(systemPath.c_str(), 0777) == 0) return true;
  struct stat info;
  return errno == EEXIST && ::stat(systemPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymbolicLink(const char* path) {
  struct stat info;
  return ::lstat(SystemPath(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool RemoveSymbolicLink(const char* path) {
  return IsSymbolicLink(path) && ::unlink(SystemPath(path).c_str()) == 0;
}

// ---------------------------------------------------------------------------------------------
// Whole-file saves

namespace {

// Names tried for a temporary file before the save is made in place instead.
constexpr int kTemporaryNameAttempts = 64;

// Writes the content into `fd` (from its start, already empty), flushes it to the disk and closes
// it, whatever happens.
bool WriteAndSync(int fd, ContentWriter write, void* context) {
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    return false;
  }
  bool written = write(file, context);
  written = std::fflush(file) == 0 && written;
  written = ::fsync(::fileno(file)) == 0 && written;
  return std::fclose(file) == 0 && written;
}

// The ordinary save: truncate the file and write into it. `fd` is the file already open for
// writing (and locked), or -1 to open (and create) it now as a "wb" open would.
SaveResult SaveInPlace(const std::string& path, int fd, ContentWriter write, void* context) {
  if (fd < 0) fd = OpenForWriting(path, O_WRONLY | O_CREAT);
  if (fd < 0) return SaveResult::kRefused;
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return SaveResult::kWriteFailed;
  }
  return WriteAndSync(fd, write, context) ? SaveResult::kSaved : SaveResult::kWriteFailed;
}

// Creates a temporary file in `folder` (empty, or ending in '/'), named "~rs" and five hexadecimal
// digits, short so that it seldom makes a path longer than the target's; -1 when none can be made
// there or its path would be longer than kMaxPath.
int CreateTemporaryFile(const std::string& folder, mode_t mode, std::string* temporary) {
  static uint32_t counter = 0;
  const uint32_t seed = uint32_t(::getpid()) * 2654435761u;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof(name), "~rs%05x", unsigned((seed + counter++) & 0xFFFFFu));
    *temporary = folder + name;
    if (temporary->size() > size_t(kMaxPath)) return -1;
    const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

// Gives the temporary file the target's permissions and owner; false when that cannot be done.
bool TakeOverAttributes(int fd, const struct stat& target) {
  struct stat current;
  if (::fstat(fd, &current) != 0) return false;
  if ((current.st_uid != target.st_uid || current.st_gid != target.st_gid) &&
      ::fchown(fd, target.st_uid, target.st_gid) != 0) {
    return false;
  }
  // After the owner: changing it may clear the set-user and set-group bits.
  return ::fchmod(fd, target.st_mode & 07777) == 0;
}

// Makes a finished rename last: the folder's entry is flushed to the disk too.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

SaveResult SaveWholeFile(const char* path, ContentWriter write, void* context) {
  std::string target = SystemPath(path);
  struct stat linkInfo;
  const bool present = ::lstat(target.c_str(), &linkInfo) == 0;
  if (present && S_ISLNK(linkInfo.st_mode)) {
    // The file the link leads to is the one to replace. A link that leads nowhere is written
    // through, which creates the file it names, as any open for writing would.
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr) {
      return SaveInPlace(target, -1, write, context);
    }
    target = resolved;
  }

  // The open an ordinary save makes, without truncating yet: it refuses what that save would
  // refuse, and its lock keeps others from mapping or writing the file until the save is done.
  int held = -1;
  struct stat info;
  if (present) {
    held = OpenForWriting(target, O_WRONLY);
    if (held < 0) return SaveResult::kRefused;
    if (::fstat(held, &info) != 0) {
      ::close(held);
      return SaveResult::kRefused;
    }
    // A replacement would part this name from the file's other names.
    if (info.st_nlink > 1) return SaveInPlace(target, held, write, context);
  }

  const size_t split = target.rfind('/');
  const std::string folder =
      split == std::string::npos ? std::string() : target.substr(0, split + 1);
  std::string temporary;
  const int fd = CreateTemporaryFile(folder, present ? 0600 : 0666, &temporary);
  if (fd < 0) return SaveInPlace(target, held, write, context);
  if (present && !TakeOverAttributes(fd, info)) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return SaveInPlace(target, held, write, context);
  }
  if (!WriteAndSync(fd, write, context)) {
    ::unlink(temporary.c_str());
    if (held >= 0) ::close(held);
    return SaveResult::kWriteFailed;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return SaveInPlace(target, held, write, context);
  }
  SyncFolder(folder);
  if (held >= 0) ::close(held);
  return SaveResult::kSaved;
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

namespace {
DebugOutputHook debugHook = nullptr;
void* debugHookContext = nullptr;
}  // namespace

void DebugOutput(const char* message) {
  if (debugHook != nullptr) {
    debugHook(message, debugHookContext);
    return;
  }
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
}

void SetDebugOutputHook(DebugOutputHook hook, void* context) {
  debugHook = hook;
  debugHookContext = context;
}

// ---------------------------------------------------------------------------------------------
// Multibyte text

const char* NextChar(const char* current) {
  if (*current == '\0') return current;
  std::mblen(nullptr, 0);
  const int length = std::mblen(current, MB_CUR_MAX);
  return current + (length > 0 ? length : 1);
}

const char* PreviousChar(const char* start, const char* current) {
  if (current <= start) return start;
  const char* previous = start;
  for (const char* p = start; p < current;) {
    previous = p;
    const char* next = NextChar(p);
    if (next == p) break;
    p = next;
  }
  return previous;
}

std::string LastErrorText() {
  return ErrorNumberText(errno);
}

std::string ErrorNumberText(int code) {
  return std::strerror(code);
}

}  // namespace platform
