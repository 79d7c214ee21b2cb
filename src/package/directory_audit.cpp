/*
 * Checks a directory already read whole for rules a writer keeps: names non-empty, free of zero
 * bytes and distinct after normalization, packed bytes of records disjoint, and no whole record
 * hiding after the counted ones. Each check returns the first fault as kDamaged, and success
 * otherwise.
 */
#include "package/directory_audit.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "package/entry_name.h"
#include "package/package_check.h"
#include "platform/platform.h"

namespace respack {

using respack::Status;
using respack::StatusCode;
using respack::StatusDetail;

Status AuditDirectory(const std::vector<DirectoryEntry>& entries) {
  std::unordered_map<std::string, size_t> keys;
  keys.reserve(entries.size());
  for (const DirectoryEntry& entry : entries) {
    if (entry.name.empty()) return Status(StatusCode::kDamaged, StatusDetail::kEmptyName, "");
    if (entry.name.find('\0') != std::string::npos) {
      return Status(StatusCode::kDamaged, StatusDetail::kNameHoldsZero, entry.name);
    }
    // Names equal after normalization would share one index key, so the later record is the
    // duplicate.
    if (!keys.emplace(NormalizeEntryName(entry.name.c_str()), 0).second) {
      return Status(StatusCode::kDamaged, StatusDetail::kDuplicateName, entry.name);
    }
  }
  // Sorted by where their bytes begin, two records overlap exactly when one begins before the
  // farthest end of those before it.
  std::vector<const DirectoryEntry*> placed;
  placed.reserve(entries.size());
  for (const DirectoryEntry& entry : entries) {
    if (entry.packedSize > 0) placed.push_back(&entry);
  }
  std::stable_sort(
      placed.begin(), placed.end(),
      [](const DirectoryEntry* a, const DirectoryEntry* b) { return a->offset < b->offset; });
  uint64_t end = 0;
  for (const DirectoryEntry* entry : placed) {
    // Example: A at offset 0 with 100 packed bytes, then B at 50: end is 100 and 50 < 100, so B is
    // reported.
    if (entry->offset < end) {
      return Status(StatusCode::kDamaged, StatusDetail::kSharedBytes, entry->name);
    }
    // The 64-bit sum keeps offset plus size from wrapping.
    end = std::max<uint64_t>(end, uint64_t(entry->offset) + entry->packedSize);
  }
  return Status();
}

Status AuditBytesAfterDirectory(const unsigned char* bytes, uint32_t length, uint32_t dataEnd,
                                const std::string& path) {
  if (bytes == nullptr || length < kDirectoryRecordFixedSize) return Status();
  // A record begins with its name length; a length of zero or below, over kMaxPath, or running
  // past the bytes means these are not a record.
  const int16_t nameLength = int16_t(LoadLittleEndian16(bytes));
  if (nameLength <= 0 || nameLength > platform::kMaxPath ||
      uint32_t(kDirectoryRecordFixedSize) + uint32_t(nameLength) > length) {
    return Status();
  }
  DirectoryEntry record;
  DecodeDirectoryRecord(bytes, record);
  if (std::memchr(record.name.data(), 0, record.name.size()) != nullptr || record.packedSize == 0 ||
      !PackedBytesInsideData(dataEnd, record.offset, record.packedSize)) {
    return Status();
  }
  return Status(StatusCode::kDamaged, StatusDetail::kUncountedRecords, path);
}

}  // namespace respack
