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
  index_.clear();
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

  // Room for the record is made first, so that once indexing has begun the record can always be
  // appended and the index never points at a freed reader.
  packages_.reserve(packages_.size() + 1);
  PackageRecord record = {};
  std::strcpy(record.path, path);
  record.reader = reader.release();
  try {
    DirectoryEntry entry;
    for (bool more = record.reader->FirstEntry(entry); more;
         more = record.reader->NextEntry(entry)) {
      std::string key = NormalizeEntryName(entry.name.c_str());
      if (key.empty() && !entry.name.empty()) continue;  // too long to have a key
      index_.insert_or_assign(
          std::move(key),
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

int CPackageManager::NormalizeEntryName(const char* text, char* buffer) {
  buffer[0] = '\0';
  if (text == nullptr) return -1;
  int length = 0;
  for (; text[length] != '\0'; ++length) {
    if (length == platform::kMaxPath) {
      buffer[0] = '\0';
      return -1;
    }
    const char c = text[length];
    buffer[length] = c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  buffer[length] = '\0';
  return length;
}

std::string CPackageManager::NormalizeEntryName(const char* text) {
  char buffer[kPathBufferSize];
  const int length = NormalizeEntryName(text, buffer);
  return length < 0 ? std::string() : std::string(buffer, size_t(length));
}

const CPackageManager::NameIndex::value_type* CPackageManager::FindIndexed(const char* path) const {
  char key[kPathBufferSize];
  const int length = NormalizeEntryName(path, key);
  if (length < 0) return nullptr;
  const auto found = index_.find(std::string_view(key, size_t(length)));
  return found == index_.end() ? nullptr : &*found;
}

const EntryLocation* CPackageManager::FindEntry(const char* path) const {
  const NameIndex::value_type* indexed = FindIndexed(path);
  return indexed == nullptr ? nullptr : &indexed->second;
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
