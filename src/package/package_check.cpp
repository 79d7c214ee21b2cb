#include "package/package_check.h"

#include <cstdint>

#include "platform/platform.h"

namespace respack {

using respack::Status;
using respack::StatusCode;

uint32_t PackageCheck::SoundRecords() const {
  switch (fault) {
    case PackageFault::kSound:
    case PackageFault::kPackedBytesOutsideData:
      return recordsInside;
    case PackageFault::kRecordOutsideFile:
    case PackageFault::kNameTooLong:
      return faultRecord;
    default:
      return 0;
  }
}

PackageCheck CheckPackage(const unsigned char* head, uint32_t fileSize,
                          const unsigned char* directory) {
  PackageCheck check;
  check.fileSize = fileSize;
  if (fileSize < kPackageHeaderSize) {
    check.fault = PackageFault::kShorterThanHeader;
    return check;
  }
  const PackageHeader header = DecodePackageHeader(head);
  check.header = header;
  if (header.packageTag != kPackageTag) {
    check.fault = PackageFault::kNotTagged;
  } else if (header.entryCount < 0) {
    check.fault = PackageFault::kNegativeEntryCount;
  } else if (header.directoryOffset < kPackageHeaderSize || header.directoryOffset > fileSize) {
    check.fault = PackageFault::kDirectoryOutsideFile;
  }
  if (header.entryCount <= 0 || header.directoryOffset > fileSize) return check;

  // Each record must end inside the file: its length word, its name and its four words. The walk
  // stops at the first record that does not; a count larger than the directory holds stops there
  // too, after at most one record per 18 bytes. A record whose packed bytes lie outside the data
  // region is noted as it is met, but a record that breaks the directory's own rules, before or
  // after it, is the fault reported: only when every record reads whole are the entries judged.
  const bool headerSound = check.fault == PackageFault::kSound;
  const uint32_t available = fileSize - header.directoryOffset;
  uint32_t position = 0;
  PackageCheck outsideData;  // the first record with packed bytes outside the data region
  for (int32_t index = 0; index < header.entryCount; ++index) {
    bool inside = available - position >= 2;
    int16_t nameLength = 0;
    if (inside) {
      nameLength = int16_t(LoadLittleEndian16(directory + position));
      inside = nameLength >= 0 &&
               uint64_t(kDirectoryRecordFixedSize) + uint32_t(nameLength) <= available - position;
    }
    if (!inside) {
      if (headerSound && check.fault == PackageFault::kSound) {
        check.fault = PackageFault::kRecordOutsideFile;
        check.faultRecord = uint32_t(index);
      }
      break;
    }
    if (headerSound && check.fault == PackageFault::kSound) {
      const unsigned char* words = directory + position + 2 + uint32_t(nameLength);
      const uint32_t offset = LoadLittleEndian32(words + 4);
      const uint32_t packedSize = LoadLittleEndian32(words + 12);
      if (uint32_t(nameLength) > uint32_t(platform::kMaxPath)) {
        check.fault = PackageFault::kNameTooLong;
        check.faultRecord = uint32_t(index);
        check.faultNameLength = uint32_t(nameLength);
      } else if (outsideData.sound() &&
                 !PackedBytesInsideData(header.directoryOffset, offset, packedSize)) {
        outsideData.fault = PackageFault::kPackedBytesOutsideData;
        outsideData.faultRecord = uint32_t(index);
        outsideData.faultOffset = offset;
        outsideData.faultPackedSize = packedSize;
      }
    }
    position += kDirectoryRecordFixedSize + uint32_t(nameLength);
    ++check.recordsInside;
  }
  if (check.sound() && !outsideData.sound()) {
    check.fault = outsideData.fault;
    check.faultRecord = outsideData.faultRecord;
    check.faultOffset = outsideData.faultOffset;
    check.faultPackedSize = outsideData.faultPackedSize;
  }
  check.recordBytes = position;
  return check;
}

PackageCheck CheckPackage(const unsigned char* file, uint32_t fileSize) {
  uint32_t directoryOffset = fileSize;
  if (fileSize >= kPackageHeaderSize) directoryOffset = LoadLittleEndian32(file + 8);
  const unsigned char* directory =
      directoryOffset <= fileSize && file != nullptr ? file + directoryOffset : nullptr;
  return CheckPackage(file, fileSize, directory);
}

std::string DescribePackageCheck(const PackageCheck& check) {
  const std::string count = std::to_string(check.header.entryCount);
  const std::string record = std::to_string(uint64_t(check.faultRecord) + 1);
  switch (check.fault) {
    case PackageFault::kSound:
      return "sound";
    case PackageFault::kShorterThanHeader:
      return "not a package: " + std::to_string(check.fileSize) + " bytes, shorter than the " +
             std::to_string(kPackageHeaderSize) + "-byte header";
    case PackageFault::kNotTagged:
      return "not a package";
    case PackageFault::kNegativeEntryCount:
      return "damaged header: negative entry count " + count;
    case PackageFault::kDirectoryOutsideFile:
      return "damaged header: the directory offset " +
             std::to_string(check.header.directoryOffset) + " lies outside the file (" +
             std::to_string(check.fileSize) + " bytes)";
    case PackageFault::kRecordOutsideFile:
      return "damaged directory: record " + record + " of " + count +
             " runs past the end of the file";
    case PackageFault::kNameTooLong:
      return "damaged directory: record " + record + " of " + count + " has a name of " +
             std::to_string(check.faultNameLength) + " bytes, longer than " +
             std::to_string(platform::kMaxPath);
    case PackageFault::kPackedBytesOutsideData:
      return "damaged directory: the packed bytes of record " + record + " of " + count + " " +
             DescribePackedBytesOutsideData(check.header.directoryOffset, check.faultOffset,
                                            check.faultPackedSize);
  }
  return "damaged";
}

Status PackageCheckStatus(const PackageCheck& check, const std::string& path) {
  switch (check.fault) {
    case PackageFault::kSound:
      return Status();
    case PackageFault::kShorterThanHeader:
    case PackageFault::kNotTagged:
      return Status(StatusCode::kNotAPackage, path);
    default:
      return Status(StatusCode::kDamaged, path);
  }
}

bool PackedBytesInsideData(uint32_t dataEnd, uint32_t offset, uint32_t packedSize) {
  return packedSize == 0 ||
         (offset >= kPackageHeaderSize && offset <= dataEnd && packedSize <= dataEnd - offset);
}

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

InflateStatus CheckEntryBytes(uint32_t dataEnd, uint32_t offset, uint32_t size,
                              uint32_t packedSize) {
  // The header's bytes and the directory's are never an entry's, and neither is anything past the
  // end of the file.
  if (offset < kPackageHeaderSize || offset > dataEnd || packedSize > dataEnd - offset) {
    return InflateStatus::kOutsideFile;
  }
  if (size > uint32_t(INT32_MAX)) return InflateStatus::kTooLarge;
  if (size > uint64_t(packedSize) * kMaxInflateRatio) return InflateStatus::kImplausibleSize;
  return InflateStatus::kOk;
}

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
