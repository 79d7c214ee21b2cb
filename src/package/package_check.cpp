/*
 * Applies the package rules and reports on them. CheckPackage builds a PackageCheck from the
 * header and directory bytes, and DescribePackageCheck and PackageCheckStatus turn its fault into
 * the tool's message or a status. CheckEntryBytes judges one entry's words before anything is
 * read, and DecodeDirectoryRecord unpacks a single record. Both CheckPackage overloads end in
 * CheckPackageWith<false>, whose callback is pointer arithmetic that never answers null.
 */
#include "package/package_check.h"

#include <cstdint>

#include "platform/platform.h"

namespace respack {

using respack::Status;
using respack::StatusCode;
using respack::StatusDetail;

// kPackedBytesOutsideData is set only after every record read whole, so recordsInside all count. A
// directory-rule fault leaves faultRecord sound records before it, and header faults give none.
uint32_t PackageCheck::SoundRecords() const {
  switch (fault) {
    case StatusDetail::kNone:
    case StatusDetail::kPackedBytesOutsideData:
      return recordsInside;
    case StatusDetail::kRecordOutsideFile:
    case StatusDetail::kRecordNameTooLong:
      return faultRecord;
    default:
      return 0;
  }
}

PackageCheck CheckPackage(const unsigned char* head, uint32_t fileSize,
                          const unsigned char* directory) {
  // The length argument is ignored: `directory` already covers every byte up to the end of the
  // file.
  return CheckPackageWith<false>(
      head, fileSize, [directory](uint32_t position, uint32_t) { return directory + position; });
}

PackageCheck CheckPackage(const unsigned char* file, uint32_t fileSize) {
  // Starting at fileSize keeps a short file's pointer at its end; the real offset is read only
  // once all 16 header bytes exist. An offset past the end gives null, which CheckPackageWith
  // returns before reading.
  uint32_t directoryOffset = fileSize;
  if (fileSize >= kPackageHeaderSize) directoryOffset = LoadLittleEndian32(file + 8);
  const unsigned char* directory =
      directoryOffset <= fileSize && file != nullptr ? file + directoryOffset : nullptr;
  return CheckPackage(file, fileSize, directory);
}

std::string DescribePackageCheck(const PackageCheck& check) {
  const std::string count = std::to_string(check.header.entryCount);
  // Records are shown 1-based: a faultRecord of 2 prints as "record 3".
  const std::string record = std::to_string(uint64_t(check.faultRecord) + 1);
  switch (check.fault) {
    case StatusDetail::kNone:
      return "sound";
    case StatusDetail::kShorterThanHeader:
      return "not a package: " + std::to_string(check.fileSize) + " bytes, shorter than the " +
             std::to_string(kPackageHeaderSize) + "-byte header";
    case StatusDetail::kNotTagged:
      return "not a package";
    case StatusDetail::kNegativeEntryCount:
      return "damaged header: negative entry count " + count;
    case StatusDetail::kDirectoryOutsideFile:
      // An offset inside the header is as wrong as one past the end: the data region starts after
      // the header.
      if (check.header.directoryOffset < kPackageHeaderSize) {
        return "damaged header: the directory offset " +
               std::to_string(check.header.directoryOffset) + " lies inside the " +
               std::to_string(kPackageHeaderSize) + "-byte header";
      }
      return "damaged header: the directory offset " +
             std::to_string(check.header.directoryOffset) + " lies outside the file (" +
             std::to_string(check.fileSize) + " bytes)";
    case StatusDetail::kRecordOutsideFile:
      return "damaged directory: record " + record + " of " + count +
             " runs past the end of the file";
    case StatusDetail::kRecordNameTooLong:
      return "damaged directory: record " + record + " of " + count + " has a name of " +
             std::to_string(check.faultNameLength) + " bytes, longer than " +
             std::to_string(platform::kMaxPath);
    case StatusDetail::kPackedBytesOutsideData:
      return "damaged directory: the packed bytes of record " + record + " of " + count + " " +
             DescribePackedBytesOutsideData(check.header.directoryOffset, check.faultOffset,
                                            check.faultPackedSize);
    default:
      break;  // an entry's details: a package check never gives them
  }
  return "damaged";
}

Status PackageCheckStatus(const PackageCheck& check, const std::string& path) {
  switch (check.fault) {
    case StatusDetail::kNone:
      return Status();
    case StatusDetail::kShorterThanHeader:
    case StatusDetail::kNotTagged:
      return Status(StatusCode::kNotAPackage, check.fault, path);
    default:
      return Status(StatusCode::kDamaged, check.fault, path);
  }
}

// Checked in order: with dataEnd 120, offset 8 begins inside the header, offset 130 lies past the
// end, and offset 100 with 40 bytes runs past it.
std::string DescribePackedBytesOutsideData(uint32_t dataEnd, uint32_t offset, uint32_t packedSize) {
  std::string where;
  if (offset < kPackageHeaderSize) {
    where = "begin inside the " + std::to_string(kPackageHeaderSize) + "-byte header";
  } else if (offset >= dataEnd) {
    where = "lie past the data region's end at offset " + std::to_string(dataEnd);
  } else {
    where = "run past the data region's end at offset " + std::to_string(dataEnd);
  }
  return "(" + std::to_string(packedSize) + " at offset " + std::to_string(offset) + ") " + where;
}

// The test `packedSize > dataEnd - offset` is reached only after `offset > dataEnd` is ruled out,
// so the subtraction cannot wrap.
Status CheckEntryBytes(uint32_t dataEnd, uint32_t offset, uint32_t size, uint32_t packedSize) {
  // The header's bytes and the directory's are never an entry's, and neither is anything past the
  // end of the file.
  if (offset < kPackageHeaderSize || offset > dataEnd || packedSize > dataEnd - offset) {
    return Status(StatusCode::kDamaged, StatusDetail::kOutsideFile);
  }
  if (size > uint32_t(INT32_MAX)) return Status(StatusCode::kDamaged, StatusDetail::kSizeTooLarge);
  // The product is taken in 64 bits so it cannot overflow; 10 packed bytes allow a size up to
  // 10320.
  if (size > uint64_t(packedSize) * kMaxInflateRatio) {
    return Status(StatusCode::kDamaged, StatusDetail::kImplausibleSize);
  }
  return Status();
}

// The name length is read unsigned here. The answer is 18 plus that length, e.g. 23 for a 5-byte
// name, which is how far the caller steps to the next record.
uint32_t DecodeDirectoryRecord(const unsigned char* record, DirectoryEntry& out) {
  const uint32_t nameLength = LoadLittleEndian16(record);
  out.name.assign(reinterpret_cast<const char*>(record + 2), nameLength);
  const unsigned char* words = record + 2 + nameLength;
  out.flags = LoadLittleEndian32(words);
  out.offset = LoadLittleEndian32(words + 4);
  out.size = LoadLittleEndian32(words + 8);
  out.packedSize = LoadLittleEndian32(words + 12);
  return kDirectoryRecordFixedSize + nameLength;
}

}  // namespace respack
