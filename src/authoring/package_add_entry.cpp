// Adding or replacing one entry of an open package.
#include "authoring/descriptor_io.h"
#include "authoring/directory_list.h"
#include "authoring/package_editor.h"

bool CPackage::AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                        uint32_t flags) {
  if (descriptor_ < 0 || !authoring::IsStorableName(name) || (data == nullptr && packedSize != 0) ||
      !authoring::FitsAfterDataEnd(header_, packedSize)) {
    return false;
  }
  // The new bytes go where the directory began; Save writes the directory after them. The
  // directory changes only once the bytes are written, so it never points at bytes that are not
  // there.
  if (!authoring::SeekTo(descriptor_, header_.directoryOffset) ||
      !authoring::WriteExactly(descriptor_, data, packedSize)) {
    return false;
  }
  authoring::RecordWrittenEntry(directory_, header_, name, flags, size, packedSize);
  return true;
}
