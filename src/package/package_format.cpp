/*
 * Writes and reads the header, and appends directory records, as little-endian fields at fixed
 * offsets: header words at 0, 4, 8 and 12.
 */
#include "package/package_format.h"

namespace respack {

void EncodePackageHeader(const PackageHeader& header, unsigned char out[kPackageHeaderSize]) {
  StoreLittleEndian32(out, header.packageTag);
  // The signed count is stored as its bit pattern, and DecodePackageHeader casts it back, so a
  // negative count round-trips.
  StoreLittleEndian32(out + 4, uint32_t(header.entryCount));
  StoreLittleEndian32(out + 8, header.directoryOffset);
  StoreLittleEndian32(out + 12, header.directorySize);
}

PackageHeader DecodePackageHeader(const unsigned char in[kPackageHeaderSize]) {
  PackageHeader header;
  header.packageTag = LoadLittleEndian32(in);
  header.entryCount = int32_t(LoadLittleEndian32(in + 4));
  header.directoryOffset = LoadLittleEndian32(in + 8);
  header.directorySize = LoadLittleEndian32(in + 12);
  return header;
}

void AppendDirectoryRecord(const DirectoryEntry& entry, std::string& out) {
  // One buffer serves twice: 2 bytes for the length word before the name, then all 16 for the
  // words after it.
  unsigned char fixed[16];
  StoreLittleEndian16(fixed, uint16_t(entry.name.size()));
  out.append(reinterpret_cast<const char*>(fixed), 2);
  out.append(entry.name);
  StoreLittleEndian32(fixed, entry.flags);
  StoreLittleEndian32(fixed + 4, entry.offset);
  StoreLittleEndian32(fixed + 8, entry.size);
  StoreLittleEndian32(fixed + 12, entry.packedSize);
  out.append(reinterpret_cast<const char*>(fixed), 16);
}

}  // namespace respack
