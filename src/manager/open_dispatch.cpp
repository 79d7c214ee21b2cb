// Opening resources: the package side, the disk side, and the two stream pools they lend from.
#include <cstring>
#include <new>

#include "manager/package_manager.h"
#include "stream/disk_stream.h"
#include "stream/memory_stream.h"

namespace respack {

namespace {

// Makes the pool exactly kStreamPoolSize slots and puts a new stream in each, made by `make`; a
// slot whose stream cannot be allocated stays null and is passed over when lending. Each stream
// gets room for the longest name up front, so that naming it at an open never allocates.
template <class Make>
void FillPool(std::vector<CStream*>& pool, Make make) {
  pool.resize(kStreamPoolSize, nullptr);
  for (CStream*& slot : pool) {
    slot = make();
    if (slot == nullptr) continue;
    try {
      slot->ReserveName(kPathBufferSize);
    } catch (...) {
      delete slot;
      slot = nullptr;
    }
  }
}

void DestroyStreams(std::vector<CStream*>& pool) {
  for (CStream*& slot : pool) {
    delete slot;
    slot = nullptr;
  }
}

// A stream just lent by AcquireStream, given back to its pool unless Keep is called: an open that
// fails, or throws, must not leave the stream lent to nobody.
class LentStream {
 public:
  explicit LentStream(CStream* stream) : stream_(stream) {}
  ~LentStream() {
    if (stream_ != nullptr) stream_->Return();
  }
  LentStream(const LentStream&) = delete;
  LentStream& operator=(const LentStream&) = delete;

  // The stream opened: its holder gives it back with Close.
  void Keep() { stream_ = nullptr; }

 private:
  CStream* stream_;
};

}  // namespace

void CPackageManager::FillPools() {
  // The disk streams open, read and seek their files through the manager's file system.
  FillPool(pools_.Pool(false), [this] { return new (std::nothrow) CDiskStream(files_); });
  pools_.Adopt(false);
  FillPool(pools_.Pool(true), [] { return new (std::nothrow) CMemoryStream(); });
  pools_.Adopt(true);
}

void CPackageManager::ReleasePoolStreams() {
  DestroyStreams(pools_.Pool(false));
  DestroyStreams(pools_.Pool(true));
}

// The pools themselves never change between construction and destruction; only the lending does.
CStream* CPackageManager::AcquireStream(bool memory) {
  return pools_.Lend(memory);
}

CStream* CPackageManager::OpenFromDisk(const char* path, int flags) {
  // A path longer than the name buffer is refused before anything is opened, so that naming the
  // stream never allocates.
  if (path == nullptr || flags == 0 || std::strlen(path) > size_t(platform::kMaxPath))
    return nullptr;
  auto* stream = static_cast<CDiskStream*>(AcquireStream(false));
  if (stream == nullptr) return nullptr;
  LentStream lent(stream);
  if (!stream->Open(path, flags)) return nullptr;
  stream->SetName(path);
  lent.Keep();
  return stream;
}

CStream* CPackageManager::OpenFromPackage(const char* path, int flags) {
  if (path == nullptr || flags == 0 || (flags & OPEN_WRITE)) return nullptr;
  // The location is copied out under the index lock, and the entry is inflated from the copy
  // with no lock held: its reader stays open for the manager's life, whatever mounts come.
  char key[kPathBufferSize];
  EntryLocation location;
  if (!LookUp(path, key, &location)) return nullptr;
  auto* stream = static_cast<CMemoryStream*>(AcquireStream(true));
  if (stream == nullptr) return nullptr;
  LentStream lent(stream);
  if (!stream->Open(&location, flags)) return nullptr;
  stream->SetName(key);  // the normalized name
  lent.Keep();
  return stream;
}

CStream* CPackageManager::OpenFile(const char* path, int flags, bool preferPackage) {
  if (preferPackage) {
    if (CStream* stream = OpenFromPackage(path, flags)) return stream;
    return OpenFromDisk(path, flags);
  }
  if (CStream* stream = OpenFromDisk(path, flags)) return stream;
  return OpenFromPackage(path, flags);
}

}  // namespace respack
