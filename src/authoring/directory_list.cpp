#include "authoring/directory_list.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace respack {

namespace authoring {

bool FitsAfterDataEnd(const PackageHeader& header, uint32_t packedSize) {
  return header.directoryOffset <= uint32_t(INT32_MAX) &&
         packedSize <= uint32_t(INT32_MAX) - header.directoryOffset;
}

size_t IndexOfEntry(const std::vector<DirectoryEntry>& directory, const char* name) {
  size_t position = 0;
  while (position < directory.size() && directory[position].name != name) ++position;
  return position;
}

void RecordWrittenEntry(std::vector<DirectoryEntry>& directory, PackageHeader& header,
                        const char* name, uint32_t flags, uint32_t size, uint32_t packedSize) {
  const size_t position = IndexOfEntry(directory, name);
  if (position == directory.size()) {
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
  size_t length = 0;
  for (const DirectoryEntry& entry : directory) {
    length += kDirectoryRecordFixedSize + entry.name.size();
  }
  bytes.reserve(length);
  for (const DirectoryEntry& entry : directory) AppendDirectoryRecord(entry, bytes);
  return bytes;
}

}  // namespace authoring

}  // namespace respack
