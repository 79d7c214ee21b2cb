// The shared library as a host sees it: loaded from its built file, reached only through its three
// exports.
#ifndef RESPACK_TESTS_HOST_HOST_TEST_UTIL_H_
#define RESPACK_TESTS_HOST_HOST_TEST_UTIL_H_

#include <filesystem>
#include <string>

#include "respack/respack.h"
#include "support/testing_support.h"

namespace host_testing {

// The built shared library and the probe host, as paths of this platform.
inline std::filesystem::path LibraryFile() {
  return std::filesystem::path(respack::platform::NativePath(RESPACK_SHARED_LIBRARY_PATH));
}
#ifdef RESPACK_HOST_PROBE_PATH
inline std::filesystem::path ProbeFile() {
  return std::filesystem::path(respack::platform::NativePath(RESPACK_HOST_PROBE_PATH));
}
#endif

// Loads the library on construction and unloads it on destruction (or earlier, with Unload).
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path) {
    handle_ = respack::platform::LoadSharedLibrary(path.c_str(), &error_);
    if (handle_ == nullptr) return;
    addPackage = reinterpret_cast<AddPackageFunction>(
        respack::platform::FindSharedLibrarySymbol(handle_, "AddPackage"));
    loadImgFile = reinterpret_cast<LoadImgFileFunction>(
        respack::platform::FindSharedLibrarySymbol(handle_, "LoadImgFile"));
    saveImgFile = reinterpret_cast<SaveImgFileFunction>(
        respack::platform::FindSharedLibrarySymbol(handle_, "SaveImgFile"));
  }
  ~LoadedLibrary() { Unload(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  bool HasEveryExport() const {
    return addPackage != nullptr && loadImgFile != nullptr && saveImgFile != nullptr;
  }
  const std::string& Error() const { return error_; }
  bool Unload() {
    if (handle_ == nullptr) return true;
    const bool unloaded = respack::platform::UnloadSharedLibrary(handle_);
    handle_ = nullptr;
    addPackage = nullptr;
    loadImgFile = nullptr;
    saveImgFile = nullptr;
    return unloaded;
  }

  AddPackageFunction addPackage = nullptr;
  LoadImgFileFunction loadImgFile = nullptr;
  SaveImgFileFunction saveImgFile = nullptr;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace host_testing

#endif  // RESPACK_TESTS_HOST_HOST_TEST_UTIL_H_
