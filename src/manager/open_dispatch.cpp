// Opening resources: the package side, the disk side, and the two stream pools they lend from.
#include <cstring>
#include <new>

#include "manager/package_manager.h"
#include "stream/disk_stream.h"
#include "stream/memory_stream.h"

namespace {

// Makes the pool exactly kStreamPoolSize slots and puts a new stream in each; a slot whose stream
// cannot be allocated stays null and is passed over when lending. Each stream gets room for the
// longest name up front, so that naming it at an open never allocates.
template <class Stream>
void FillPool(std::vector<CStream*>& pool) {
  pool.resize(kStreamPoolSize, nullptr);
  for (CStream*& slot : pool) {
    slot = new (std::nothrow) Stream();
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

}  // namespace

void CPackageManager::FillPools() {
  FillPool<CDiskStream>(diskPool_);
  FillPool<CMemoryStream>(memoryPool_);
}

void CPackageManager::ReleasePoolStreams() {
  DestroyStreams(diskPool_);
  DestroyStreams(memoryPool_);
}

CStream* CPackageManager::AcquireStream(bool memory) {
  for (CStream* stream : memory ? memoryPool_ : diskPool_) {
    if (stream != nullptr && stream->IsIdle()) return stream;
  }
  return nullptr;
}

CStream* CPackageManager::OpenFromDisk(const char* path, int flags) {
  // A path longer than the name buffer is refused before anything is opened, so that naming the
  // stream never allocates.
  if (path == nullptr || flags == 0 || std::strlen(path) > size_t(platform::kMaxPath))
    return nullptr;
  auto* stream = static_cast<CDiskStream*>(AcquireStream(false));
  if (stream == nullptr || !stream->Open(path, flags)) return nullptr;
  stream->SetName(path);
  return stream;
}

CStream* CPackageManager::OpenFromPackage(const char* path, int flags) {
  if (path == nullptr || flags == 0 || (flags & OPEN_WRITE)) return nullptr;
  char key[kPathBufferSize];
  const EntryLocation* indexed = FindIndexed(path, key);
  if (indexed == nullptr) return nullptr;
  auto* stream = static_cast<CMemoryStream*>(AcquireStream(true));
  if (stream == nullptr || !stream->Open(indexed, flags)) return nullptr;
  stream->SetName(key);  // the normalized name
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
