// A host program as any program that uses respack would be written: it loads the shared library
// from its own folder at run time, finds the exported functions by name, and loads image sets.
// Loading the library mounts the packages that "package.cfg" beside this program names.
//
// Usage: demo-host NAME...
// Prints one row per image set: its name, images, bytes, where it came from and how long it took.
// A name is served from a mounted package when one holds it, else from the disk. The demo keeps
// packed sets off the disk, so a set found without a file of that path on disk came from a package.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "respack/respack.h"

namespace {

// Loading a shared library at run time: the system's loader on each platform.
#if defined(_WIN32)
const char kLibraryName[] = "respack.dll";

void* LoadLibraryFile(const char* path, std::string* error) {
  HMODULE library = ::LoadLibraryA(path);
  if (library == nullptr)
    *error = "LoadLibraryA failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}

// GetProcAddress hands back a generic function pointer; the caller casts it to the function's type.
void* FindFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibraryFile(void* library) {
  ::FreeLibrary(static_cast<HMODULE>(library));
}
#else
const char kLibraryName[] = "librespack.so";

void* LoadLibraryFile(const char* path, std::string* error) {
  void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) *error = ::dlerror();
  return library;
}

void* FindFunction(void* library, const char* name) {
  return ::dlsym(library, name);
}

void UnloadLibraryFile(void* library) {
  ::dlclose(library);
}
#endif

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The length of one image block, by the rule respack.h states for image heads.
uint32_t BlockLength(const void* block) {
  const uint32_t* head = static_cast<const uint32_t*>(block);
  const uint32_t width = head[0], height = head[1], pitch = head[2], kind = head[3];
  return 16 + height * pitch + (kind == 2 ? width * height : 0);
}

// Resource names use either separator; the disk check uses this platform's.
bool ExistsOnDisk(std::string name) {
  for (char& c : name) {
    if (c == '\\' || c == '/') c = char(std::filesystem::path::preferred_separator);
  }
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(name), error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("Usage: demo-host NAME...\n", stderr);
    return 2;
  }
  std::filesystem::path folder = std::filesystem::path(argv[0]).parent_path();
  if (folder.empty()) folder = ".";
  const std::string libraryPath = (folder / kLibraryName).string();

  const Clock::time_point loadStart = Clock::now();
  std::string error;
  void* library = LoadLibraryFile(libraryPath.c_str(), &error);
  const Clock::duration loadTime = Clock::now() - loadStart;
  if (library == nullptr) {
    std::fprintf(stderr, "demo-host: cannot load %s: %s\n", libraryPath.c_str(), error.c_str());
    return 1;
  }
  const auto loadImgFile =
      reinterpret_cast<LoadImgFileFunction>(FindFunction(library, "LoadImgFile"));
  if (loadImgFile == nullptr) {
    std::fprintf(stderr, "demo-host: %s exports no LoadImgFile\n", libraryPath.c_str());
    UnloadLibraryFile(library);
    return 1;
  }
  std::printf("Loaded %s in %.2f ms (loading it mounts the packages package.cfg names).\n\n",
              libraryPath.c_str(), Milliseconds(loadTime));

  std::printf("%-22s %7s %10s  %-8s %9s\n", "image set", "images", "bytes", "from", "time");
  std::printf("%-22s %7s %10s  %-8s %9s\n", "---------", "------", "-----", "----", "----");
  unsigned long long totalImages = 0;
  unsigned long long totalBytes = 0;
  Clock::duration totalTime{};
  int missing = 0;
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    uint32_t count = 0;
    uint32_t* values = nullptr;
    void** images = nullptr;
    const Clock::time_point start = Clock::now();
    const bool loaded = loadImgFile(name, &count, &values, &images) != 0;
    const Clock::duration took = Clock::now() - start;
    totalTime += took;
    if (!loaded) {
      std::printf("%-22s %7s %10s  %-8s %6.3f ms\n", name, "-", "-", "missing", Milliseconds(took));
      ++missing;
      continue;
    }
    // Everything LoadImgFile hands over belongs to the host, allocated with operator new.
    unsigned long long bytes = 0;
    for (uint32_t j = 0; j < count; ++j) {
      bytes += BlockLength(images[j]);
      ::operator delete(images[j]);
    }
    ::operator delete(images);
    ::operator delete(values);
    std::printf("%-22s %7u %10s  %-8s %6.3f ms\n", name, unsigned(count),
                std::to_string(bytes).c_str(), ExistsOnDisk(name) ? "disk" : "package",
                Milliseconds(took));
    totalImages += count;
    totalBytes += bytes;
  }
  std::printf("\n%d image sets, %s images, %s bytes loaded in %.3f ms", argc - 1 - missing,
              std::to_string(totalImages).c_str(), std::to_string(totalBytes).c_str(),
              Milliseconds(totalTime));
  if (missing > 0) std::printf("; %d not found", missing);
  std::printf(".\n");

  UnloadLibraryFile(library);
  return missing > 0 ? 1 : 0;
}
