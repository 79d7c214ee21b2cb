// POSIX implementation of the platform layer. Beyond POSIX it uses only Linux's ways of copying a
// file inside the kernel (FICLONE, copy_file_range), guarded so that other systems read and write.
//
// Windows share modes are rebuilt with flock(): a mapping holds a shared lock, and every open for
// writing takes an exclusive one without waiting, so each fails while the other is held.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>  // FICLONE
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"
#include "platform/posix_support.h"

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

// Mapped files that another program cuts short.
//
// A read of a shared file mapping beyond the file's current end raises SIGBUS, and the flock()
// share rules above do not stop `truncate`, `cp` or any other program from cutting a mounted
// package short. Left alone, the next load from that package would kill the host.
//
// The answer chosen: one SIGBUS handler, installed when the first file is mapped, looks the
// faulting address up among the views this layer made. Inside one, it maps zero-filled memory over
// the view from the faulting page to the view's end, records that the view is intact only up to
// that page, and returns: the faulting read runs again and reads zeros. Every part of the view past
// the faulting page lies past the file's end as well (a cut file loses its whole tail), so nothing
// still readable is hidden by this; an I/O error on one page hides the rest of the view, which errs
// on the side of refusing. MappedBytesIntact tells readers where the view stopped showing the file.
//
// Why not the alternatives:
// - Checking the file's size (fstat) before each inflate costs a system call per load and still
//   lets a truncation during the inflate kill the process. It also would not cover the other
//   readers of a view: the directory walk at mount, and the name index, which compares names in
//   place in the view on every lookup.
// - Guarding each read with sigsetjmp/siglongjmp needs a guarded region around every read of a
//   view (inflate, walk, every name comparison in the index, the tool's listings), and jumping out
//   of C++ frames is only sound where nothing in them needs unwinding.
// With the zero-page answer nothing runs per call: a load pays one atomic load of the intact count
// after its inflate, and readers need no change besides that check. Several threads may fault at
// once; each maps zeros over the same range, which is the same result.
//
// A fault outside every view goes on to the handler that was installed before (the host's, or a
// sanitizer's), or, where there was none, ends the process with SIGBUS as it would have without
// this handler. A host that later installs its own SIGBUS handler must pass faults it does not
// handle on to the one it replaced, or mapped files lose this protection.
namespace {

// One view this layer made. While the handler is installed records are never freed, only reused,
// so that the handler can walk the list at any moment without a lock: the list holds as many
// records as views were ever held at once. They are freed when the library is unloaded.
struct ViewRecord {
  std::atomic<uintptr_t> begin{0};   // first byte of the view; 0 while the record describes none
  std::atomic<uintptr_t> end{0};     // past the view's last page
  std::atomic<uint32_t> intact{0};   // bytes from `begin` that still show the file
  std::atomic<bool> claimed{false};  // held by a MappedFile
  ViewRecord* next = nullptr;        // set before the record is published, then never changed
};

std::atomic<ViewRecord*> viewRecords{nullptr};
struct sigaction previousBusAction;
uintptr_t pageSize = 4096;

// Hands the signal on to what would have happened without this layer's handler.
void PassBusErrorOn(int signal, siginfo_t* info, void* context) {
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0) {
    if (previousBusAction.sa_sigaction != nullptr)
      previousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
    return;
  }
  // A signal sent by another process and ignored before stays ignored.
  const bool sent = info == nullptr || info->si_code <= 0;
  if (sent && previousBusAction.sa_handler == SIG_IGN) return;
  // The default action: for a fault, the faulting instruction runs again on return and the fault
  // then ends the process; a sent signal is raised again.
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  if (sent) ::raise(SIGBUS);
}

// Only lock-free work here: atomic loads and stores, mmap, and the previous handler. mmap is not on
// POSIX's list of async-signal-safe functions, but it is a bare system call in the C libraries of
// the systems this runs on (it takes no lock), and the fault is synchronous: it comes from a read
// of a view by this thread, never from inside the memory allocator.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const uintptr_t address = info != nullptr && info->si_code > 0 ? uintptr_t(info->si_addr) : 0;
  for (ViewRecord* record = address == 0 ? nullptr : viewRecords.load(std::memory_order_acquire);
       record != nullptr; record = record->next) {
    const uintptr_t begin = record->begin.load(std::memory_order_acquire);
    const uintptr_t end = record->end.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= end) continue;
    const uintptr_t page = address & ~(pageSize - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(page), size_t(end - page), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;  // no memory for the zeros: the fault stays fatal
    const uint32_t cut = uint32_t(page - begin);
    uint32_t held = record->intact.load(std::memory_order_relaxed);
    while (cut < held &&
           !record->intact.compare_exchange_weak(held, cut, std::memory_order_release)) {
    }
    errno = savedErrno;
    return;
  }
  errno = savedErrno;
  PassBusErrorOn(signal, info, context);
}

// Set once the handler has been taken away again (see BusErrorHandlerRelease).
std::atomic<bool> viewsReleased{false};

void FreeViewRecord(ViewRecord* record) {
  record->~ViewRecord();
  std::free(record);
}

// When the library is unloaded (dlclose), its handler must not stay installed: the next SIGBUS
// would jump into code that is gone. The handler that was there before comes back, unless another
// one has replaced ours since (that one then owns what it chained to), and the records of views no
// longer mapped are freed. This runs when the object made at the first mapping is destroyed: at
// unload, after the manager (made before its first mapping completes) has let go of every view.
struct BusErrorHandlerRelease {
  ~BusErrorHandlerRelease() {
    struct sigaction current;
    if (::sigaction(SIGBUS, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) == 0 ||
        current.sa_sigaction != OnBusError) {
      return;
    }
    ::sigaction(SIGBUS, &previousBusAction, nullptr);
    // No handler of ours runs any more: the list may change freely. Records still held (views
    // still mapped, when the host mounted a package after the library was loaded) are freed by
    // UnmapFile instead.
    viewsReleased.store(true);
    for (ViewRecord* record = viewRecords.exchange(nullptr); record != nullptr;) {
      ViewRecord* const next = record->next;
      if (!record->claimed.load()) FreeViewRecord(record);
      record = next;
    }
  }
};

// Installs the handler once per process (once per copy of the library); the first mapping calls it
// before it maps anything. The release object is made after the handler is installed, so it is
// destroyed first.
void InstallBusErrorHandler() {
  static const bool installed = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size > 0) pageSize = uintptr_t(size);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK: a host that runs its signal handlers on an alternate stack keeps doing so.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    return ::sigaction(SIGBUS, &action, &previousBusAction) == 0;
  }();
  static BusErrorHandlerRelease release;
  (void)installed;  // without the handler, mappings work as before, only unprotected
}

// A record for a new view: a free one, or a new one put at the head of the list. Null when no
// memory is left.
ViewRecord* ClaimViewRecord() {
  for (ViewRecord* record = viewRecords.load(std::memory_order_acquire); record != nullptr;
       record = record->next) {
    bool free = false;
    if (record->claimed.compare_exchange_strong(free, true)) return record;
  }
  // From malloc, not operator new: a record lives for the process, below the library's own
  // objects, and a host's replaced operator new should not see it.
  void* block = std::malloc(sizeof(ViewRecord));
  if (block == nullptr) return nullptr;
  ViewRecord* record = new (block) ViewRecord();
  record->claimed.store(true);
  if (viewsReleased.load()) return record;  // mapped during unload: unlisted, freed by UnmapFile
  record->next = viewRecords.load(std::memory_order_relaxed);
  while (!viewRecords.compare_exchange_weak(record->next, record, std::memory_order_release)) {
  }
  return record;
}

}  // namespace

respack::Status MapFileReadOnly(const char* path, MappedFile* out) {
  using respack::Status;
  using respack::StatusCode;
  *out = MappedFile();
  if (path == nullptr) return Status(StatusCode::kInvalidArgument, "");
  InstallBusErrorHandler();
  const int fd = OpenRegularFile(SystemPath(path), O_RDONLY);
  if (fd < 0) return Status(StatusCode::kCannotOpen, path, errno);
  // Each failure below closes the file; the status keeps the error the failing call left.
  auto fail = [fd, path](StatusCode code, int error) {
    ::close(fd);
    return Status(code, path, error);
  };
  // The shared lock fails only while another opener of this layer writes the file.
  if (!TryLock(fd, LOCK_SH)) return fail(StatusCode::kCannotOpen, EBUSY);
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(StatusCode::kCannotOpen, errno);
  if (info.st_size == 0) return fail(StatusCode::kEmptyFile, 0);
  if (uint64_t(info.st_size) > UINT32_MAX) return fail(StatusCode::kTooLarge, 0);
  ViewRecord* record = ClaimViewRecord();
  if (record == nullptr) return fail(StatusCode::kNoMemory, 0);
  void* view = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    const int error = errno;
    record->claimed.store(false, std::memory_order_release);
    return fail(StatusCode::kCannotOpen, error);
  }
  const uintptr_t begin = reinterpret_cast<uintptr_t>(view);
  record->intact.store(uint32_t(info.st_size), std::memory_order_relaxed);
  record->end.store(begin + ((uintptr_t(info.st_size) + pageSize - 1) & ~(pageSize - 1)),
                    std::memory_order_relaxed);
  record->begin.store(begin, std::memory_order_release);
  out->data = static_cast<const unsigned char*>(view);
  out->size = uint32_t(info.st_size);
  out->file = fd;
  out->mapping = reinterpret_cast<intptr_t>(record);  // the view itself is the mapping on POSIX
  return Status();
}

void UnmapFile(MappedFile* file) {
  ViewRecord* record = reinterpret_cast<ViewRecord*>(file->mapping);
  // The record stops describing the view before the view goes, so that a fault at an address
  // reused later is never taken for this view's.
  if (record != nullptr) record->begin.store(0, std::memory_order_release);
  if (file->data != nullptr) ::munmap(const_cast<unsigned char*>(file->data), file->size);
  if (file->file >= 0) ::close(int(file->file));  // also drops the shared lock
  if (record != nullptr) {
    if (viewsReleased.load()) {
      FreeViewRecord(record);  // no longer listed
    } else {
      record->claimed.store(false, std::memory_order_release);
    }
  }
  *file = MappedFile();
}

uint32_t MappedBytesIntact(const MappedFile& file) {
  const ViewRecord* record = reinterpret_cast<const ViewRecord*>(file.mapping);
  if (record == nullptr) return file.size;
  return std::min(file.size, record->intact.load(std::memory_order_acquire));
}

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
      if (!MatchesPattern(namePattern.c_str(), item->d_name)) continue;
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

bool RemoveFile(const char* path) {
  const std::string systemPath = SystemPath(path);
  struct stat info;
  if (::stat(systemPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (IsHeldByAnother(systemPath)) return false;
  return ::unlink(systemPath.c_str()) == 0;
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

}  // namespace respack
