// The package file format, shared by every reader and writer.
//
// A package is a 16-byte header, a data region holding one zlib stream per entry back to back, and
// a directory of records at the end. All integers are little-endian; there is no padding anywhere.
//
//   offset 0                 PackageHeader
//   offset 16                packed bytes of the entries
//   offset directoryOffset   entryCount directory records:
//                              uint16 nameLength (read as signed), name bytes (no terminator),
//                              uint32 flags, offset, size, packedSize
#ifndef RESPACK_PACKAGE_PACKAGE_FORMAT_H_
#define RESPACK_PACKAGE_PACKAGE_FORMAT_H_

#include <cstdint>
#include <string>

namespace respack {

// Written into every package; readers do not check it.
constexpr uint32_t kPackageTag = 100;
constexpr uint32_t kPackageHeaderSize = 16;
// Bytes of a directory record besides its name: the length word and the four 32-bit words.
constexpr uint32_t kDirectoryRecordFixedSize = 18;

// Deflate turns one packed byte into at most 1032 bytes, so an entry recorded as larger than this
// many times its packed size cannot inflate to its size.
constexpr uint64_t kMaxInflateRatio = 1032;

struct PackageHeader {
  uint32_t packageTag = 0;
  int32_t entryCount = 0;
  uint32_t directoryOffset = 0;  // end of the data region; while writing, where the next bytes go
  uint32_t directorySize = 0;    // byte length of the directory; no reader uses it
};
static_assert(sizeof(PackageHeader) == kPackageHeaderSize, "the header is four packed words");

// One directory record in memory.
struct DirectoryEntry {
  std::string name;         // exactly as stored: letter case and separators unchanged
  uint32_t flags = 0;       // written 0, carried along unread
  uint32_t offset = 0;      // file offset of the entry's first packed byte
  uint32_t size = 0;        // bytes once inflated
  uint32_t packedSize = 0;  // bytes of zlib data
};

// Little-endian helpers for the format's fixed-width fields.
inline uint32_t LoadLittleEndian32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadLittleEndian16(const unsigned char* p) {
  return uint16_t(p[0] | p[1] << 8);
}
inline void StoreLittleEndian32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void StoreLittleEndian16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The header as its 16 file bytes, and back.
void EncodePackageHeader(const PackageHeader& header, unsigned char out[kPackageHeaderSize]);
PackageHeader DecodePackageHeader(const unsigned char in[kPackageHeaderSize]);

// Appends one directory record, as the writers store it, to `out`. The name's length is stored as
// its low 16 bits; callers keep names to platform::kMaxPath bytes.
void AppendDirectoryRecord(const DirectoryEntry& entry, std::string& out);

}  // namespace respack

#endif  // RESPACK_PACKAGE_PACKAGE_FORMAT_H_
