// Deleting one entry of an open package: every record of its name goes, and the packed bytes that
// no remaining record shares are cut out of the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "authoring/descriptor_io.h"
#include "authoring/directory_list.h"
#include "authoring/package_editor.h"
#include "manager/package_manager.h"
#include "platform/platform.h"

namespace {
// The tail of the file moves through one buffer of this size.
constexpr uint32_t kMoveChunkSize = 1000;

// Packed bytes in the file, [start, end).
struct ByteRange {
  uint32_t start;
  uint32_t end;
};

ByteRange RangeOf(const DirectoryEntry& entry) {
  return {entry.offset, entry.offset + entry.packedSize};
}

// True when the two ranges share a byte.
bool Overlaps(const ByteRange& a, const ByteRange& b) {
  return a.start < b.end && b.start < a.end;
}
}  // namespace

bool CPackage::MoveTailDown(uint32_t source, uint32_t destination) {
  unsigned char buffer[kMoveChunkSize] = {};
  for (;;) {
    if (!authoring::SeekTo(descriptor_, source)) return false;
    const int32_t got = authoring::ReadUpTo(descriptor_, buffer, kMoveChunkSize);
    if (got < 0) return false;
    if (!authoring::SeekTo(descriptor_, destination) ||
        !authoring::WriteExactly(descriptor_, buffer, uint32_t(got))) {
      return false;
    }
    if (uint32_t(got) < kMoveChunkSize) return true;
    // Each full chunk reaches the disk before the next is read.
    if (!platform::CommitDescriptor(descriptor_)) return false;
    source += kMoveChunkSize;
    destination += kMoveChunkSize;
  }
}

bool CPackage::DeleteEntry(const char* name) {
  if (descriptor_ < 0 || name == nullptr) return false;
  // Names are matched as the library looks them up, so every record that could serve the name
  // goes: with only the first removed, a later record of the same name would still be served.
  const std::string key = CPackageManager::NormalizeEntryName(name);
  if (key.empty()) return false;
  std::vector<bool> removing(directory_.size(), false);
  bool any = false;
  const uint32_t dataEnd = header_.directoryOffset;
  for (size_t i = 0; i < directory_.size(); ++i) {
    if (CPackageManager::NormalizeEntryName(directory_[i].name.c_str()) != key) continue;
    // Only bytes of the data region are cut; a record pointing elsewhere is not acted on.
    const DirectoryEntry& entry = directory_[i];
    if (entry.offset < kPackageHeaderSize || entry.offset > dataEnd ||
        entry.packedSize > dataEnd - entry.offset) {
      return false;
    }
    removing[i] = any = true;
  }
  if (!any) return false;

  // The byte ranges to cut: those of the removed records that no remaining record shares (two
  // records may point at the same packed bytes; cutting them would break the one that stays).
  // Ranges that overlap each other are merged, so no byte is cut twice.
  std::vector<ByteRange> cuts;
  for (size_t i = 0; i < directory_.size(); ++i) {
    if (!removing[i] || directory_[i].packedSize == 0) continue;
    const ByteRange range = {directory_[i].offset, directory_[i].offset + directory_[i].packedSize};
    bool shared = false;
    for (size_t j = 0; j < directory_.size() && !shared; ++j) {
      shared = !removing[j] && Overlaps(range, RangeOf(directory_[j]));
    }
    if (!shared) cuts.push_back(range);
  }
  std::sort(cuts.begin(), cuts.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : cuts) {
    if (!merged.empty() && range.start <= merged.back().end) {
      if (range.end > merged.back().end) merged.back().end = range.end;
    } else {
      merged.push_back(range);
    }
  }

  // From the last range to the first, so that the positions of the ones still to cut stay put.
  // Everything after a cut, the old directory included, moves down.
  uint32_t removedBytes = 0;
  for (auto range = merged.rbegin(); range != merged.rend(); ++range) {
    if (!MoveTailDown(range->end, range->start)) return false;
    removedBytes += range->end - range->start;
  }

  std::vector<DirectoryEntry> kept;
  for (size_t i = 0; i < directory_.size(); ++i) {
    if (removing[i]) continue;
    DirectoryEntry entry = directory_[i];
    // Offsets are compared, not directory positions: after a replacement, a record earlier in the
    // directory may own bytes that lie after the removed ones.
    uint32_t below = 0;
    for (const ByteRange& range : merged) {
      if (range.end <= entry.offset) below += range.end - range.start;
    }
    entry.offset -= below;
    kept.push_back(std::move(entry));
  }
  directory_ = std::move(kept);
  header_.entryCount = int32_t(directory_.size());
  header_.directoryOffset = dataEnd - removedBytes;
  // The file is cut where the new directory will end, never shorter, so that Save writes it
  // within room the file already has.
  const uint64_t directoryBytes =
      directory_.empty() ? 0 : authoring::EncodeDirectory(directory_).size();
  return platform::ResizeDescriptor(descriptor_,
                                    int32_t(uint64_t(header_.directoryOffset) + directoryBytes));
}
