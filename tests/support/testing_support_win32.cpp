/*
 * Implements the Windows side of the test platform layer on the Win32 API: loading libraries,
 * resizing and patching files through handles, turning Unix paths into paths on drive Z:, and
 * inspecting the address space and the executable's header. FIFOs, sockets, owners, file-size
 * limits, resident size and the namespace run have no counterpart here. Those functions return
 * false, -1, nothing or kUnsupported, so the tests can tell the feature is missing.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

#include "support/testing_support.h"

namespace respack {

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
  // Only absolute Unix paths change: "/tmp/a/b" becomes "Z:\tmp\a\b", and relative paths come back
  // unchanged.
  if (path.empty() || path[0] != '/') return path;
  std::string native = "Z:" + path;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

bool MakeFifo(const char*) {
  return false;
}

bool MakeSocketFile(const char*) {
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

bool ChangeFileLength(const char* path, unsigned long length) {
  // Sharing reads and writes lets the file be resized while other handles still hold it open.
  HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER position;
  position.QuadPart = LONGLONG(length);
  const bool changed =
      ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(file) != 0;
  return ::CloseHandle(file) != 0 && changed;
}

bool OverwriteFileBytes(const char* path, unsigned long offset, const std::string& bytes) {
  HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER position;
  position.QuadPart = LONGLONG(offset);
  DWORD written = 0;
  // WriteFile may write fewer bytes than asked, so done also needs the full count.
  const bool done = ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0 &&
                    ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) != 0 &&
                    written == bytes.size();
  return ::CloseHandle(file) != 0 && done;
}

bool FaultOutsideLibraryViews(const char*) {
  return false;
}

SmallFileSystemRun RunOnSmallFileSystem(const std::string&, uint64_t,
                                        const std::vector<std::string>&,
                                        const std::vector<std::string>&, int*) {
  return SmallFileSystemRun::kUnsupported;
}

long long MappedFileBytes(const std::string&) {
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  const char* address = static_cast<const char*>(system.lpMinimumApplicationAddress);
  const char* const last = static_cast<const char*>(system.lpMaximumApplicationAddress);
  long long total = 0;
  MEMORY_BASIC_INFORMATION region;
  // VirtualQuery describes the run of pages with equal attributes starting at address. Only mapped
  // views that are reserved or committed are counted.
  while (address <= last && ::VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State != MEM_FREE && region.Type == MEM_MAPPED)
      total += (long long)region.RegionSize;
    const char* const next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    // Stops when the next region would not move forward, as when BaseAddress plus RegionSize wraps
    // at the top of the address space.
    if (next <= address) break;
    address = next;
  }
  return total;
}

long long ResidentBytes() {
  return -1;
}

bool ProcessIsLargeAddressAware() {
  // GetModuleHandleA(nullptr) is the base address of the executable's image in memory.
  const char* image = reinterpret_cast<const char*>(::GetModuleHandleA(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  // e_lfanew in the DOS header is the offset from the image base to the NT headers, whose file
  // header carries the flag.
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return (nt->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) != 0;
}

}  // namespace platform

}  // namespace respack
