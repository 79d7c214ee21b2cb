// Fuzzes the package reader. The input is a package file: CMappedPackage reads it in place, from
// the fuzzer's own bytes, its directory is walked, checked against the package check's answer,
// and every entry inflated into a buffer of the size its record gives (capped, with a guard byte
// past it); then the same bytes, written to a file, are mounted by a resource manager (which maps
// files) and every indexed entry opened and read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input_file.h"
#include "manager/package_manager.h"
#include "package/mapped_package.h"
#include "package/package_check.h"
#include "stream/stream.h"

using namespace respack;

namespace {

// Largest buffer one entry is inflated into, and the bytes inflated per input at most, so that a
// small input naming huge or many entries cannot stall the fuzzer.
constexpr uint32_t kEntryCap = 1u << 20;
constexpr uint64_t kInputBudget = 16u << 20;

// The package check counts exactly the records that a walk reads whole, and a sound package's
// walk yields every record its header counts.
void CheckAgreesWithTheWalk(CMappedPackage& package) {
  const PackageCheck check = package.Check();
  if (check.recordsInside > uint32_t(INT32_MAX) || check.SoundRecords() > check.recordsInside)
    std::abort();
  uint32_t position = check.header.directoryOffset;
  DirectoryEntry walked;
  uint32_t records = 0;
  for (bool more = package.FirstEntry(walked); more && records < check.recordsInside;
       more = package.NextEntry(walked)) {
    DirectoryEntry decoded;
    position += DecodeDirectoryRecord(package.Data() + position, decoded);
    if (decoded.name != walked.name || decoded.offset != walked.offset ||
        decoded.size != walked.size || decoded.packedSize != walked.packedSize) {
      std::abort();
    }
    ++records;
  }
  if (records != check.recordsInside) std::abort();
  if (check.sound() && check.recordsInside != uint32_t(check.header.entryCount)) std::abort();
}

void WalkAndInflate(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return;
  CMappedPackage package;
  if (!package.OpenBytes(data, uint32_t(size))) return;
  CheckAgreesWithTheWalk(package);
  CEntryInflater inflater;
  std::vector<unsigned char> buffer;
  uint64_t budget = kInputBudget;
  DirectoryEntry entry;
  for (bool more = package.FirstEntry(entry); more; more = package.NextEntry(entry)) {
    const uint32_t capacity = std::min(entry.size, kEntryCap);
    if (capacity > budget) break;
    budget -= capacity;
    // One guard byte past the room: the inflation must never write it.
    buffer.assign(size_t(capacity) + 1, 0xA5);
    const Status status =
        package.ReadEntry(inflater, buffer.data(), capacity, entry.offset, entry.packedSize);
    if (buffer[capacity] != 0xA5) std::abort();  // wrote past the room it was given
    // An entry cut down to the cap cannot succeed unless the cap is its real size.
    if (status.ok() && capacity != entry.size) std::abort();
    // Whatever the entry check refuses, the reader refuses without inflating.
    const Status judged = package.CheckEntry(entry.offset, capacity, entry.packedSize);
    if (!judged.ok() && (status.code() != judged.code() || status.detail() != judged.detail())) {
      std::abort();
    }
  }
}

void MountAndRead(const char* path) {
  CPackageManager manager(path);
  std::vector<unsigned char> buffer;
  uint64_t budget = kInputBudget;
  for (const CNameIndex::Entry& entry : manager.Index()) {
    const EntryLocation& location = entry.Location();
    if (location.size > kEntryCap || location.size > budget) continue;
    budget -= location.size;
    // The name as the package stores it; opening normalizes it as it does every path.
    const std::string name(entry.Name());
    CStream* stream = manager.OpenFromPackage(name.c_str(), OPEN_READ);
    if (stream == nullptr) continue;
    buffer.resize(location.size + 1);
    if (stream->Read(buffer.data(), uint32_t(buffer.size())) != location.size) std::abort();
    stream->Close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WalkAndInflate(data, size);
  const std::string& path = fuzzing::WriteInputFile(data, size, "input.pkg");
  MountAndRead(path.c_str());
  return 0;
}
