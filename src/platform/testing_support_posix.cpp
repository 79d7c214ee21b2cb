/*
 * POSIX test helpers: shared libraries through dlopen, dlsym and dlclose, and a cap on file size
 * through RLIMIT_FSIZE. The limit in force before the first cap is kept so that
 * RemoveFileSizeLimit can restore it.
 */
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>

#include "platform/testing_support.h"

namespace platform {

void* LoadSharedLibrary(const char* path, std::string* error) {
  // RTLD_NOW resolves every symbol at load, so a missing one fails here, not at its first call.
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
  // Only the first successful getrlimit saves the limit, so later calls still restore the
  // original.
  if (!limitSaved && ::getrlimit(RLIMIT_FSIZE, &savedLimit) == 0) limitSaved = true;
  rlimit limit = savedLimit;
  limit.rlim_cur = bytes;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void RemoveFileSizeLimit() {
  if (limitSaved) ::setrlimit(RLIMIT_FSIZE, &savedLimit);
}

std::string NativePath(const std::string& path) {
  return path;
}

}  // namespace platform
