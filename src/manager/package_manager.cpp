#include "manager/package_manager.h"

#include <cstring>
#include <utility>

#include "package/mapped_package.h"

CPackageManager::CPackageManager() : CPackageManager(nullptr, nullptr) {}

// Should construction be abandoned by an exception (memory exhausted while mounting or filling the
// pools), everything mounted or created so far is released before the exception leaves, as the
// destructor would: the members alone do not own the readers and streams they point at.
CPackageManager::CPackageManager(const char* directory, const char* fileName) {
  try {
    PrepareState();
    LoadConfig(directory, fileName);
    FillPools();
  } catch (...) {
    ReleaseAll();
    throw;
  }
}

CPackageManager::CPackageManager(const char* packagePath) {
  try {
    PrepareState();
    if (packagePath == nullptr) return;
    if (PathExists(packagePath)) MountPackage(packagePath);
    FillPools();
  } catch (...) {
    ReleaseAll();
    throw;
  }
}

CPackageManager::~CPackageManager() {
  ReleaseAll();
}

void CPackageManager::ReleaseAll() {
  ReleasePoolStreams();
  for (PackageRecord& record : packages_) {
    if (record.reader == nullptr) continue;
    record.reader->Close();
    delete record.reader;
    record.reader = nullptr;
  }
  // Swapping with empty arrays gives the storage back without allocating.
  std::vector<CStream*>().swap(memoryPool_);
  std::vector<CStream*>().swap(diskPool_);
  index_.Clear();
  std::vector<PackageRecord>().swap(packages_);
  std::vector<TreeRecord>().swap(tree_.records);
}

void CPackageManager::PrepareState() {
  tree_.count = 0;
  tree_.baseIndex = 0;
  tree_.records.reserve(512);
}

void CPackageManager::ResetTreeToRoot() {
  std::vector<TreeRecord>().swap(tree_.records);
  TreeRecord root = {};
  std::strcpy(root.name, "Root");
  root.parentIndex = 0;
  tree_.records.push_back(root);
  tree_.count = 1;
  tree_.baseIndex = 0;
}

bool CPackageManager::MountPackage(const char* path) {
  if (path == nullptr || std::strlen(path) > size_t(platform::kMaxPath)) return false;
  std::unique_ptr<CMappedPackage> reader(new CMappedPackage());
  if (!reader->Open(path)) return false;

  // Room for the record, and in the index for every record the directory can hold, is made first:
  // once indexing has begun the record can always be appended, so the index never points at a
  // freed reader, and indexing allocates nothing.
  packages_.reserve(packages_.size() + 1);
  index_.Reserve(reader->DirectoryRecordBound());
  PackageRecord record = {};
  std::strcpy(record.path, path);
  record.reader = reader.release();
  try {
    // The index points at the names in the mapping, which lives until the manager lets go of
    // every package and empties the index (ReleaseAll).
    DirectoryWalk walk = record.reader->BeginDirectory();
    DirectoryRecordView entry;
    while (record.reader->NextRecord(walk, entry)) {
      // The key is the name up to its first zero byte, as the name reads as a C string. A name
      // too long for a key is left out, and so is one that begins with a zero byte (it has an
      // empty key, but only a name that is empty is indexed under the empty key).
      const void* zero = std::memchr(entry.name, '\0', entry.nameLength);
      const uint32_t length = zero == nullptr
                                  ? entry.nameLength
                                  : uint32_t(static_cast<const char*>(zero) - entry.name);
      if (length > uint32_t(platform::kMaxPath) || (length == 0 && entry.nameLength != 0)) continue;
      index_.Insert(
          entry.name, length,
          EntryLocation{record.reader, entry.flags, entry.offset, entry.size, entry.packedSize});
    }
  } catch (...) {
    packages_.push_back(record);
    throw;
  }
  packages_.push_back(record);
  ResetTreeToRoot();
  return true;
}

const EntryLocation* CPackageManager::FindIndexed(const char* path, char* key) const {
  const int length = ::NormalizeEntryName(path, key);
  if (length < 0) return nullptr;
  return index_.Find(std::string_view(key, size_t(length)));
}

const EntryLocation* CPackageManager::FindEntry(const char* path) const {
  char key[kPathBufferSize];
  return FindIndexed(path, key);
}

bool CPackageManager::PathExists(const char* path) {
  return path != nullptr && std::strlen(path) <= size_t(platform::kMaxPath) &&
         platform::PathExists(path);
}

bool CPackageManager::FileExists(const char* path, unsigned char where) {
  if (path == nullptr) return false;
  if (where & 1) {
    if (FindEntry(path) != nullptr) return true;
  }
  return (where & 2) && PathExists(path);
}
