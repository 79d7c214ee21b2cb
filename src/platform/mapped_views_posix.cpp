// POSIX implementation of the mapped views (mapped_views.h): files held open with a shared flock()
// (the share rules of platform.h), views made with mmap, and the repair of views whose file another
// program cuts short.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/mapped_views.h"
#include "platform/posix_support.h"

namespace respack {

namespace platform {

// Mapped files that another program cuts short.
//
// A read of a shared file mapping beyond the file's current end raises SIGBUS, and the flock()
// share rules (platform.h) do not stop `truncate`, `cp` or any other program from cutting a mounted
// package short. Left alone, the next load from that package would kill the host.
//
// The answer chosen: one SIGBUS handler, installed when the first file is mapped, looks the
// faulting address up among the views this layer made. Inside one, it maps zero-filled memory over
// the view from the faulting page to the view's end, records that the view is intact only up to
// that page, and returns: the faulting read runs again and reads zeros. Every part of the view past
// the faulting page lies past the file's end as well (a cut file loses its whole tail), so nothing
// still readable is hidden by this; an I/O error on one page hides the rest of the view, which errs
// on the side of refusing. ViewBytesIntact tells readers where the view stopped showing the file.
//
// Why not the alternatives:
// - Checking the file's size (fstat) before each inflate costs a system call per load and still
//   lets a truncation during the inflate kill the process. It also would not cover the other
//   readers of a view: the directory walk at mount and the tool's listings.
// - Guarding each read with sigsetjmp/siglongjmp needs a guarded region around every read of a
//   view (inflate, walk, the tool's listings), and jumping out of C++ frames is only sound where
//   nothing in them needs unwinding.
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
  std::atomic<bool> claimed{false};  // held by a FileView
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
    // UnmapFileView instead.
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
  if (viewsReleased.load())
    return record;  // mapped during unload: unlisted, freed by UnmapFileView
  record->next = viewRecords.load(std::memory_order_relaxed);
  while (!viewRecords.compare_exchange_weak(record->next, record, std::memory_order_release)) {
  }
  return record;
}

}  // namespace

respack::Status OpenViewedFile(const char* path, ViewedFile* out) {
  using respack::Status;
  using respack::StatusCode;
  *out = ViewedFile();
  if (path == nullptr) return Status(StatusCode::kInvalidArgument, "");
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
  out->file = fd;
  out->size = uint32_t(info.st_size);
  out->identity.volume = static_cast<uint64_t>(info.st_dev);
  out->identity.index = static_cast<uint64_t>(info.st_ino);
  return Status();
}

void CloseViewedFile(ViewedFile* file) {
  if (file->file >= 0) ::close(int(file->file));  // also drops the shared lock
  *file = ViewedFile();
}

uint32_t ViewAlignment() {
  static const uint32_t alignment = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? uint32_t(size) : uint32_t(4096);
  }();
  return alignment;
}

respack::Status MapFileView(const ViewedFile& file, uint32_t offset, uint32_t length,
                            FileView* out) {
  using respack::Status;
  using respack::StatusCode;
  *out = FileView();
  if (file.file < 0 || length == 0 || offset % ViewAlignment() != 0 || offset > file.size ||
      length > file.size - offset) {
    return Status(StatusCode::kInvalidArgument, "");
  }
  InstallBusErrorHandler();
  ViewRecord* record = ClaimViewRecord();
  if (record == nullptr) return Status(StatusCode::kNoMemory, "");
  void* view =
      ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, int(file.file), off_t(offset));
  if (view == MAP_FAILED) {
    const int error = errno;
    record->claimed.store(false, std::memory_order_release);
    return Status(StatusCode::kCannotOpen, "", error);
  }
  const uintptr_t begin = reinterpret_cast<uintptr_t>(view);
  record->intact.store(length, std::memory_order_relaxed);
  record->end.store(begin + ((uintptr_t(length) + pageSize - 1) & ~(pageSize - 1)),
                    std::memory_order_relaxed);
  record->begin.store(begin, std::memory_order_release);
  out->data = static_cast<const unsigned char*>(view);
  out->offset = offset;
  out->length = length;
  out->record = reinterpret_cast<intptr_t>(record);
  return Status();
}

void UnmapFileView(FileView* view) {
  ViewRecord* record = reinterpret_cast<ViewRecord*>(view->record);
  // The record stops describing the view before the view goes, so that a fault at an address
  // reused later is never taken for this view's.
  if (record != nullptr) record->begin.store(0, std::memory_order_release);
  if (view->data != nullptr) ::munmap(const_cast<unsigned char*>(view->data), view->length);
  if (record != nullptr) {
    if (viewsReleased.load()) {
      FreeViewRecord(record);  // no longer listed
    } else {
      record->claimed.store(false, std::memory_order_release);
    }
  }
  *view = FileView();
}

uint32_t ViewBytesIntact(const FileView& view) {
  const ViewRecord* record = reinterpret_cast<const ViewRecord*>(view.record);
  if (record == nullptr) return view.length;
  return std::min(view.length, record->intact.load(std::memory_order_acquire));
}

respack::Status ReadViewedFileOnce(const ViewedFile& file, uint32_t offset, void* buffer,
                                   uint32_t length, uint32_t* got) {
  ssize_t read;
  do {
    read = ::pread(int(file.file), buffer, size_t(length), off_t(offset));
  } while (read < 0 && errno == EINTR);
  *got = read > 0 ? uint32_t(read) : 0;
  return read < 0 ? respack::Status(respack::StatusCode::kReadFailed, "", errno)
                  : respack::Status();
}

}  // namespace platform

}  // namespace respack
