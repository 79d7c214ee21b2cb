// Adding or replacing one entry of an open package.
#include <cstdint>
#include <cstring>

#include "authoring/descriptor_io.h"
#include "authoring/directory_list.h"
#include "authoring/package_editor.h"
#include "platform/platform.h"

bool CPackage::AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                        uint32_t flags) {
  if (descriptor_ < 0 || !authoring::IsStorableName(name) || (data == nullptr && packedSize != 0) ||
      !authoring::FitsAfterDataEnd(header_, packedSize)) {
    return false;
  }
  // The new bytes go where the directory began; Save writes the directory after them. The room
  // for the whole result (the new bytes and the directory that follows them) is taken first, so
  // that a full disk or a file-size limit refuses the add before the old directory is touched.
  const size_t nameLength = std::strlen(name);
  const uint64_t directoryBytes = authoring::EncodeDirectory(directory_).size() +
                                  (authoring::FindEntry(directory_, name) == directory_.size()
                                       ? kDirectoryRecordFixedSize + uint64_t(nameLength)
                                       : 0);
  const uint64_t finalLength = uint64_t(header_.directoryOffset) + packedSize + directoryBytes;
  if (finalLength > uint64_t(INT32_MAX) ||
      !platform::ReserveDescriptorLength(descriptor_, int32_t(finalLength))) {
    return false;
  }
  // The directory changes only once the bytes are written, so it never points at bytes that are
  // not there.
  if (!authoring::SeekTo(descriptor_, header_.directoryOffset) ||
      !authoring::WriteExactly(descriptor_, data, packedSize)) {
    return false;
  }
  authoring::RecordWrittenEntry(directory_, header_, name, flags, size, packedSize);
  return true;
}
