// Helpers shared by the resource manager's tests.
#ifndef RESPACK_TESTS_MANAGER_MANAGER_SUPPORT_H_
#define RESPACK_TESTS_MANAGER_MANAGER_SUPPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "manager/package_manager.h"
#include "package/entry_inflater.h"
#include "package/mapped_package.h"
#include "platform/file.h"

namespace manager_support {

// The content of the indexed entry under `key` (a normalized name), inflated through its reader;
// "<not indexed>" or "<does not inflate>" otherwise.
inline std::string IndexedContent(const respack::CPackageManager& manager, const std::string& key) {
  const respack::EntryLocation* found = manager.Index().Find(key);
  if (found == nullptr) return "<not indexed>";
  const respack::EntryLocation& location = *found;
  std::vector<char> buffer(location.size + 1u);
  respack::CEntryInflater inflater;
  if (!location.reader->ReadEntry(inflater, buffer.data(), location.size, location.offset,
                                  location.packedSize)) {
    return "<does not inflate>";
  }
  return std::string(buffer.data(), location.size);
}

// The reader of the indexed entry under `key` (a normalized name); null when it is not indexed.
inline const respack::CMappedPackage* IndexedReader(const respack::CPackageManager& manager,
                                                    const std::string& key) {
  const respack::EntryLocation* found = manager.Index().Find(key);
  return found == nullptr ? nullptr : found->reader;
}

// The paths of the mounted packages, in mount order.
inline std::vector<std::string> MountedPaths(const respack::CPackageManager& manager) {
  std::vector<std::string> paths;
  for (const respack::PackageRecord& record : manager.Packages()) paths.emplace_back(record.path);
  return paths;
}

// True while some opener maps the file or holds it for writing: it cannot be opened for writing
// through the platform layer.
inline bool IsHeld(const std::string& path) {
  std::unique_ptr<respack::platform::File> file;
  if (!respack::platform::DefaultFileSystem().OpenForUpdate(path.c_str(), &file).ok()) return true;
  // Only opened to see whether it could be: nothing was written that a failed close could lose.
  static_cast<void>(file->Close());
  return false;
}

// Destroys whatever manager is published as the singleton when the scope ends, so that a test
// that makes one through GetInstance or AddPackage leaves none behind.
struct SingletonCleanup {
  ~SingletonCleanup() { delete respack::CPackageManager::Instance(); }
};

}  // namespace manager_support

#endif  // RESPACK_TESTS_MANAGER_MANAGER_SUPPORT_H_
