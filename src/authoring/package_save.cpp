// Saving an edited package: the directory after the data region, then the header.
#include <string>

#include "authoring/descriptor_io.h"
#include "authoring/directory_list.h"
#include "authoring/package_editor.h"
#include "platform/platform.h"

bool CPackage::Save() {
  if (descriptor_ < 0) return false;
  // With no entries no directory is written, and the directory size keeps its value.
  uint32_t end = header_.directoryOffset;
  bool written = true;
  if (header_.entryCount > 0) {
    const std::string bytes = authoring::EncodeDirectory(directory_);
    written = authoring::SeekTo(descriptor_, header_.directoryOffset) &&
              authoring::WriteExactly(descriptor_, bytes.data(), uint32_t(bytes.size()));
    if (written) {
      header_.directorySize = uint32_t(bytes.size());
      end += header_.directorySize;
    }
  }
  if (written) {
    unsigned char raw[kPackageHeaderSize];
    EncodePackageHeader(header_, raw);
    written = authoring::SeekTo(descriptor_, 0) &&
              authoring::WriteExactly(descriptor_, raw, kPackageHeaderSize);
  }
  // Bytes that a failed packed-bytes write left beyond the directory are cut away, so that the
  // package ends with its directory.
  if (written) {
    const int32_t length = authoring::FileLength(descriptor_);
    written = length >= 0 &&
              (uint32_t(length) <= end || platform::ResizeDescriptor(descriptor_, int32_t(end)));
  }
  written = written && platform::CommitDescriptor(descriptor_);
  const bool closed = CloseDescriptor();
  return written && closed;
}
