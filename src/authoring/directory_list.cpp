#include "authoring/directory_list.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace respack {

namespace authoring {

size_t IndexOfEntry(const std::vector<DirectoryEntry>& directory, const char* name) {
  size_t position = 0;
  while (position < directory.size() && directory[position].name != name) ++position;
  return position;
}

uint64_t DirectoryLength(const std::vector<DirectoryEntry>& directory) {
  uint64_t length = 0;
  for (const DirectoryEntry& entry : directory) {
    length += kDirectoryRecordFixedSize + entry.name.size();
  }
  return length;
}

uint64_t LengthAfterAdding(const PackageHeader& header, uint64_t directoryLength,
                           const std::vector<DirectoryEntry>& directory, size_t position,
                           const char* name, uint32_t packedSize) {
  const uint64_t newRecord =
      position < directory.size() ? 0 : kDirectoryRecordFixedSize + uint64_t(std::strlen(name));
  return uint64_t(header.directoryOffset) + packedSize + directoryLength + newRecord;
}

void RecordWrittenEntry(std::vector<DirectoryEntry>& directory, PackageHeader& header,
                        size_t position, const char* name, uint32_t flags, uint32_t size,
                        uint32_t packedSize) {
  if (position >= directory.size()) {
    position = directory.size();
    directory.emplace_back();
    directory.back().name = name;
  }
  DirectoryEntry& entry = directory[position];
  entry.flags = flags;
  entry.offset = header.directoryOffset;
  entry.size = size;
  entry.packedSize = packedSize;
  header.directoryOffset += packedSize;
  header.entryCount = int32_t(directory.size());
}

std::string EncodeDirectory(const std::vector<DirectoryEntry>& directory) {
  std::string bytes;
  bytes.reserve(size_t(DirectoryLength(directory)));
  for (const DirectoryEntry& entry : directory) AppendDirectoryRecord(entry, bytes);
  return bytes;
}

}  // namespace authoring

}  // namespace respack
