#include "manager/package_manager.h"

#include <cstring>

#include "package/mapped_package.h"

CPackageManager::CPackageManager() {
  PrepareState();
  LoadConfig(nullptr, nullptr);
  FillPools();
}

CPackageManager::CPackageManager(const char* directory, const char* fileName) {
  PrepareState();
  LoadConfig(directory, fileName);
  FillPools();
}

CPackageManager::CPackageManager(const char* packagePath) {
  PrepareState();
  if (packagePath == nullptr) return;
  if (PathExists(packagePath)) MountPackage(packagePath);
  FillPools();
}

CPackageManager::~CPackageManager() {
  ReleasePoolStreams();
  for (PackageRecord& record : packages_) {
    record.reader->Close();
    delete record.reader;
    record.reader = nullptr;
  }
  memoryPool_.clear();
  memoryPool_.shrink_to_fit();
  diskPool_.clear();
  diskPool_.shrink_to_fit();
  index_.clear();
  packages_.clear();
  packages_.shrink_to_fit();
  tree_.records.clear();
  tree_.records.shrink_to_fit();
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
    for (bool more = record.reader->FirstEntry(entry); more; more = record.reader->NextEntry(entry)) {
      const std::string key = NormalizeEntryName(entry.name.c_str());
      if (key.empty() && !entry.name.empty()) continue;  // too long to have a key
      index_[key] =
          EntryLocation{record.reader, entry.flags, entry.offset, entry.size, entry.packedSize};
    }
  } catch (...) {
    packages_.push_back(record);
    throw;
  }
  packages_.push_back(record);
  ResetTreeToRoot();
  return true;
}

std::string CPackageManager::NormalizeEntryName(const char* text) {
  if (text == nullptr) return std::string();
  const size_t length = std::strlen(text);
  if (length > size_t(platform::kMaxPath)) return std::string();
  std::string key(text, length);
  for (char& c : key) {
    if (c == '/') {
      c = '\\';
    } else if (c >= 'A' && c <= 'Z') {
      c = char(c - 'A' + 'a');
    }
  }
  return key;
}

bool CPackageManager::PathExists(const char* path) {
  return path != nullptr && platform::PathExists(path);
}

bool CPackageManager::FileExists(const char* path, unsigned char where) {
  if (path == nullptr) return false;
  if (where & 1) {
    const std::string key = NormalizeEntryName(path);
    if (!key.empty() && index_.find(key) != index_.end()) return true;
  }
  return (where & 2) && PathExists(path);
}
