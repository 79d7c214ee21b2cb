/*
 * Reads back a just-written package's header and every byte from its directory offset to the end
 * of the file, then judges them with CheckPackage; a read error is returned before any check.
 */
#include "authoring/package_readback.h"

#include <new>
#include <vector>

#include "package/package_format.h"

namespace respack {

namespace authoring {

respack::Status ReadBackPackage(platform::File& file, PackageCheck* check) {
  uint32_t length = 0;
  respack::Status status = file.Length(&length);
  unsigned char head[kPackageHeaderSize] = {};
  if (status.ok()) status = file.SeekTo(0);
  // A file shorter than the header skips the read, leaving the header all zero for CheckPackage to
  // judge against the length.
  if (status.ok() && length >= kPackageHeaderSize) status = file.ReadExactly(head, sizeof(head));
  if (!status.ok()) return status;
  std::vector<unsigned char> directory;
  if (length >= kPackageHeaderSize) {
    const uint32_t directoryOffset = DecodePackageHeader(head).directoryOffset;
    // An offset at or past the end leaves the directory empty; otherwise, for a length of 100 and
    // an offset of 60, 40 bytes are read.
    if (directoryOffset < length) {
      try {
        directory.resize(length - directoryOffset);
      } catch (const std::bad_alloc&) {
        return respack::Status(respack::StatusCode::kNoMemory, file.Path());
      }
      status = file.SeekTo(directoryOffset);
      if (status.ok()) status = file.ReadExactly(directory.data(), uint32_t(directory.size()));
      if (!status.ok()) return status;
    }
  }
  *check = CheckPackage(head, length, directory.data());
  return respack::Status();
}

}  // namespace authoring

}  // namespace respack
