#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/testing_support.h"

namespace respack {

namespace platform {

void* LoadSharedLibrary(const char* path, std::string* error) {
  void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) *error = ::dlerror();
  return library;
}

void* FindSharedLibrarySymbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

bool UnloadSharedLibrary(void* library) {
  return ::dlclose(library) == 0;
}

namespace {
rlimit savedLimit;
bool limitSaved = false;
}  // namespace

bool LimitFileSize(unsigned long bytes) {
  // Without this a write past the limit kills the process instead of failing.
  ::signal(SIGXFSZ, SIG_IGN);
  if (!limitSaved && ::getrlimit(RLIMIT_FSIZE, &savedLimit) == 0) limitSaved = true;
  rlimit limit = savedLimit;
  limit.rlim_cur = bytes;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void RemoveFileSizeLimit() {
  if (limitSaved) ::setrlimit(RLIMIT_FSIZE, &savedLimit);
}

bool MakeFifo(const char* path) {
  return ::mkfifo(path, 0666) == 0;
}

void ReleaseFifoWaiters(const char* path) {
  // Opening for reading and writing at once never waits on Linux, and counts as both partners.
  const int fd = ::open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::close(fd);
}

bool RunsPrivileged() {
  return ::geteuid() == 0;
}

bool GetFileOwner(const char* path, unsigned long* owner, unsigned long* group) {
  struct stat info;
  if (::lstat(path, &info) != 0) return false;
  *owner = info.st_uid;
  *group = info.st_gid;
  return true;
}

bool SetFileOwner(const char* path, unsigned long owner, unsigned long group) {
  return ::chown(path, uid_t(owner), gid_t(group)) == 0;
}

bool ChangeFileLength(const char* path, unsigned long length) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool changed = ::ftruncate(fd, off_t(length)) == 0;
  return ::close(fd) == 0 && changed;
}

bool OverwriteFileBytes(const char* path, unsigned long offset, const std::string& bytes) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool written =
      ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
  return ::close(fd) == 0 && written;
}

bool FaultOutsideLibraryViews(const char* path) {
  const int fd = ::open(path, O_RDWR);
  if (fd < 0) return false;
  void* view = ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  const volatile unsigned char* first = static_cast<const unsigned char*>(view);
  const unsigned char value = *first;  // faults here
  (void)value;
  ::munmap(view, 1);
  ::close(fd);
  return true;
}

std::string NativePath(const std::string& path) {
  return path;
}

}  // namespace platform

}  // namespace respack
