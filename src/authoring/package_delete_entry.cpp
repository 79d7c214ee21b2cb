// Deleting one entry of an open package: its packed bytes are cut out of the file.
#include <cstddef>

#include "authoring/descriptor_io.h"
#include "authoring/directory_list.h"
#include "authoring/package_editor.h"
#include "platform/platform.h"

namespace {
// The tail of the file moves through one buffer of this size.
constexpr uint32_t kMoveChunkSize = 1000;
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
  const size_t position = authoring::FindEntry(directory_, name);
  if (position == directory_.size()) return false;
  const uint32_t start = directory_[position].offset;
  const uint32_t removed = directory_[position].packedSize;
  // Only bytes of the data region are cut; a record pointing elsewhere is not acted on.
  const uint32_t dataEnd = header_.directoryOffset;
  if (start < kPackageHeaderSize || start > dataEnd || removed > dataEnd - start) return false;

  // Everything after the removed bytes, the old directory included, moves down; the file is then
  // cut at the new data end.
  if (!MoveTailDown(start + removed, start)) return false;
  directory_.erase(directory_.begin() + std::ptrdiff_t(position));
  // Offsets are compared, not directory positions: after a replacement, a record earlier in the
  // directory may own bytes that lie after the removed ones.
  for (DirectoryEntry& entry : directory_) {
    if (entry.offset >= start + removed) entry.offset -= removed;
  }
  header_.entryCount = int32_t(directory_.size());
  header_.directoryOffset = dataEnd - removed;
  return platform::ResizeDescriptor(descriptor_, int32_t(header_.directoryOffset));
}
