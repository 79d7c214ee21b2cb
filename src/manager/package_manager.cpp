#include "manager/package_manager.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "package/mapped_package.h"

namespace respack {

CPackageManager::CPackageManager()
    : CPackageManager(nullptr, nullptr, platform::DefaultFileSystem()) {}

// Should construction be abandoned by an exception (memory exhausted while mounting or filling the
// pools), everything mounted or created so far is released before the exception leaves, as the
// destructor would: the members alone do not own the readers and streams they point at.
CPackageManager::CPackageManager(const char* directory, const char* fileName,
                                 platform::FileSystem& files)
    : files_(files) {
  try {
    PrepareState();
    LoadConfig(directory, fileName);
    FillPools();
  } catch (...) {
    ReleaseAll();
    throw;
  }
  Publish();
}

CPackageManager::CPackageManager(const char* packagePath, platform::FileSystem& files)
    : files_(files) {
  respack::Status ignored;
  MountOnly(packagePath, ignored);
  Publish();
}

CPackageManager::CPackageManager(const char* packagePath, respack::Status& mounted,
                                 platform::FileSystem& files)
    : files_(files) {
  MountOnly(packagePath, mounted);
  Publish();
}

void CPackageManager::MountOnly(const char* packagePath, respack::Status& mounted) {
  try {
    PrepareState();
    if (packagePath != nullptr) {
      mounted = PathExists(packagePath)
                    ? MountPackage(packagePath)
                    : respack::Status(respack::StatusCode::kCannotOpen, packagePath, ENOENT);
      FillPools();
    }
  } catch (...) {
    ReleaseAll();
    throw;
  }
}

std::atomic<CPackageManager*> CPackageManager::published_{nullptr};

namespace {

// Held while InstanceOrCreate constructs a manager, so that threads arriving meanwhile wait for it
// instead of constructing their own. The construction never calls InstanceOrCreate, so the holder
// never waits for itself.
std::mutex creatingManager;

}  // namespace

CPackageManager* CPackageManager::InstanceOrCreate() {
  if (CPackageManager* manager = Instance()) return manager;
  std::lock_guard<std::mutex> creating(creatingManager);
  if (CPackageManager* manager = Instance()) return manager;  // made while this thread waited
  try {
    return new CPackageManager();  // published by its constructor
  } catch (...) {
    return nullptr;
  }
}

CPackageManager::~CPackageManager() {
  // Another manager constructed since stays published.
  CPackageManager* self = this;
  published_.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  ReleaseAll();
}

void CPackageManager::ReleaseAll() {
  ReleasePoolStreams();
  // Each reader once, in the order of the mounts that opened them; records of later mounts of the
  // same file name a reader already freed here.
  for (CMappedPackage*& reader : readers_) {
    reader->Close();
    delete reader;
    reader = nullptr;
  }
  std::vector<CMappedPackage*>().swap(readers_);
  for (PackageRecord& record : packages_) record.reader = nullptr;
  // Swapping with empty arrays gives the storage back without allocating.
  std::vector<CStream*>().swap(pools_.Pool(true));
  std::vector<CStream*>().swap(pools_.Pool(false));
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

namespace {

// The index key of a directory record's name: the name up to its first zero byte, as the name
// reads as a C string. False for a name that is left out: one too long for a key, and one that
// begins with a zero byte (it has an empty key, but only a name that is empty is indexed under
// the empty key).
template <class T>
void ReserveOneMore(std::vector<T>& list) {
  if (list.size() < list.capacity()) return;
  list.reserve(list.empty() ? 8 : list.size() * 2);
}

bool KeyLength(const DirectoryRecordView& entry, uint32_t* length) {
  const void* zero = std::memchr(entry.name, '\0', entry.nameLength);
  *length =
      zero == nullptr ? entry.nameLength : uint32_t(static_cast<const char*>(zero) - entry.name);
  return *length <= uint32_t(platform::kMaxPath) && (*length != 0 || entry.nameLength == 0);
}

}  // namespace

respack::Status CPackageManager::MountPackage(const char* path, platform::FileSystem& files) {
  if (path == nullptr) return respack::Status(respack::StatusCode::kInvalidArgument, "");
  if (std::strlen(path) > size_t(platform::kMaxPath)) {
    return respack::Status(respack::StatusCode::kNameTooLong, path);
  }
  // One mount at a time: each builds on the index the one before it published. Loads go on
  // meanwhile with the published index.
  std::lock_guard<std::mutex> mounting(mountMutex_);
  // A file already mounted, under this path or another (a link, another spelling), is read again
  // through the reader it has: no second descriptor, no second view of it. Its identity is looked
  // up without opening it; should the path lead to another file by the time it is opened, the open
  // file's own identity decides.
  CMappedPackage* reader = nullptr;
  platform::FileIdentity identity;
  if (platform::GetFileIdentity(path, &identity)) reader = MountedReader(identity);
  std::unique_ptr<CMappedPackage> opened;
  if (reader == nullptr) {
    opened.reset(new CMappedPackage());
    respack::Status status = opened->Open(path, files);
    if (!status) return status;
    reader = MountedReader(opened->Identity());
    if (reader == nullptr) {
      reader = opened.get();
    } else {
      opened.reset();
    }
  }

  // The new index is built beside the published one, which answers lookups until the new one is
  // complete. Only mounts change index_, and this one holds mountMutex_, so reading it here
  // without indexMutex_ races with nothing but other readers.
  //
  // The package's own check says how many records lie wholly inside the file; the mount indexes
  // those and nothing past them. It is lenient beyond that: a file without the package tag, or
  // with a directory that breaks a rule part way, still serves the records that can be read, and
  // a name too long for a key is left out (KeyLength) while the records after it are indexed. A
  // record whose packed bytes lie outside the data region (in the header, the directory or past
  // the end of the file) is indexed as it stands, and its entry is refused when it is opened
  // (CMappedPackage::CheckEntry): its name is not served, and the package's other names are.
  // The check also sizes the index at once, so that indexing allocates nothing per entry: the
  // records' name bytes bound the key bytes.
  respack::Status readFailure;
  const PackageCheck check = reader->Check(&readFailure);
  if (!readFailure) return readFailure;
  const uint32_t records = check.recordsInside;
  const size_t nameBytes = size_t(check.recordBytes) - size_t(records) * kDirectoryRecordFixedSize;
  NameIndex next = index_.Clone();
  // A file mounted before has every one of its names in the index already (a mount indexes all or
  // nothing, and no name is ever removed), so its new mount reserves nothing: reserving again
  // would leave unused room behind at every such mount. A name it brings all the same (the file
  // was rewritten in place since) grows the index as any insert does.
  if (opened != nullptr) next.Reserve(records, nameBytes);
  DirectoryWalk walk = reader->BeginDirectory();
  DirectoryRecordView entry;
  uint32_t length = 0;
  for (uint32_t i = 0; i < records && reader->NextRecord(walk, entry); ++i) {
    if (!KeyLength(entry, &length)) continue;
    // The index copies the name: lookups never read the mapping.
    next.Insert(entry.name, length,
                EntryLocation{reader, entry.flags, entry.offset, entry.size, entry.packedSize});
  }
  if (!walk.bytes.Failure()) return walk.bytes.Failure();
  // So that publishing below cannot throw. The lists grow by doubling, as push_back would: a
  // reserve of one more each time would copy the whole list at every mount.
  ReserveOneMore(packages_);
  if (opened != nullptr) ReserveOneMore(readers_);
  PackageRecord record = {};
  std::strcpy(record.path, path);
  record.reader = reader;
  if (opened != nullptr) readers_.push_back(opened.release());
  {
    // Publishing: a lookup sees the old index or the new one, whole. The record is appended in the
    // same step, so the package is listed exactly when its names are indexed.
    std::unique_lock<std::shared_mutex> publishing(indexMutex_);
    index_.Swap(next);
    packages_.push_back(record);
  }
  // `next` now holds the old index; it is freed here, outside the lock. The tree list belongs to
  // the authoring tools, which run on one thread.
  ResetTreeToRoot();
  return respack::Status();
}

CMappedPackage* CPackageManager::MountedReader(const platform::FileIdentity& identity) const {
  for (CMappedPackage* reader : readers_) {
    if (reader->Identity() == identity) return reader;
  }
  return nullptr;
}

const EntryLocation* CPackageManager::FindIndexed(const char* path, char* key) const {
  const int length = respack::NormalizeEntryName(path, key);
  if (length < 0) return nullptr;
  return index_.Find(std::string_view(key, size_t(length)));
}

bool CPackageManager::LookUp(const char* path, char* key, EntryLocation* location) const {
  std::shared_lock<std::shared_mutex> reading(indexMutex_);
  const EntryLocation* found = FindIndexed(path, key);
  if (found == nullptr) return false;
  *location = *found;
  return true;
}

const EntryLocation* CPackageManager::IndexedLocation(const char* path) const {
  char key[kPathBufferSize];
  return FindIndexed(path, key);
}

bool CPackageManager::PathExists(const char* path) const {
  if (path == nullptr || std::strlen(path) > size_t(platform::kMaxPath)) return false;
  platform::FolderSearch search;
  return files_.StartSearch(search, path);
}

bool CPackageManager::FileExists(const char* path, unsigned char where) {
  if (path == nullptr) return false;
  if (where & 1) {
    char key[kPathBufferSize];
    EntryLocation location;
    if (LookUp(path, key, &location)) return true;
  }
  return (where & 2) && PathExists(path);
}

}  // namespace respack
