#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

#include "platform/testing_support.h"

namespace platform {

void* LoadSharedLibrary(const char* path, std::string* error) {
  HMODULE library = ::LoadLibraryA(path);
  if (library == nullptr && error != nullptr) {
    *error = "LoadLibraryA failed with error " + std::to_string(::GetLastError());
  }
  return reinterpret_cast<void*>(library);
}

void* FindSharedLibrarySymbol(void* library, const char* name) {
  // GetProcAddress hands back a generic function pointer; callers cast it to the function's type.
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

bool UnloadSharedLibrary(void* library) {
  return ::FreeLibrary(static_cast<HMODULE>(library)) != 0;
}

// Windows has no per-process limit on file sizes.
bool LimitFileSize(unsigned long) {
  return false;
}

void RemoveFileSizeLimit() {}

// Under wine the root of the Unix file system is drive Z:.
std::string NativePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string native = "Z:" + path;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

bool MakeFifo(const char*) {
  return false;
}

void ReleaseFifoWaiters(const char*) {}

bool RunsPrivileged() {
  return false;
}

bool GetFileOwner(const char*, unsigned long*, unsigned long*) {
  return false;
}

bool SetFileOwner(const char*, unsigned long, unsigned long) {
  return false;
}

}  // namespace platform
