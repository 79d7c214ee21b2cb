// The package format's validity rules, decided in one place for every reader: whether a file's
// header and directory hold together, and whether one entry's recorded words can be read. The
// manager's mount, the package editor and the respack tool all ask these functions and differ only
// in what they do with the answer.
#ifndef RESPACK_PACKAGE_PACKAGE_CHECK_H_
#define RESPACK_PACKAGE_PACKAGE_CHECK_H_

#include <cstdint>
#include <string>

#include "package/entry_inflater.h"
#include "package/package_format.h"
#include "platform/platform.h"
#include "util/status.h"

namespace respack {

// What CheckPackage found.
struct PackageCheck {
  // The first rule of the format that the file breaks, checked in the order of the package faults
  // of StatusDetail (kShorterThanHeader ... kPackedBytesOutsideData); kNone when the header and
  // every record the header counts hold together. Every other value means the file is not a
  // package that can be edited or trusted whole. kPackedBytesOutsideData is reported only when
  // every record reads whole and breaks no other rule, whichever record comes first: the directory
  // itself then holds together, and it is that entry (`faultRecord`, the first such) that is
  // damaged, and any others like it. An edit that rewrote the directory would leave such an entry
  // pointing at other bytes, or past the end of the file.
  StatusDetail fault = StatusDetail::kNone;
  PackageHeader header;   // as stored; all zero for a file shorter than the header
  uint32_t fileSize = 0;  // bytes of the whole file
  // Records that lie wholly inside the file, from the first up to the first one that does not
  // (every counted record when none runs out). Counted whenever the directory starts inside the
  // file, whatever the tag says and also when it starts inside the header, so that a lenient
  // reader (the manager's mount) can use them; 0 when there is no header or the count is negative.
  uint32_t recordsInside = 0;
  uint32_t recordBytes = 0;  // bytes those records take, names included
  // The 0-based position of the record that broke a directory rule (kRecordOutsideFile,
  // kRecordNameTooLong, kPackedBytesOutsideData); the records before it break none.
  uint32_t faultRecord = 0;
  uint32_t faultNameLength = 0;  // for kRecordNameTooLong: the name's length
  // For kPackedBytesOutsideData: the record's offset and packedSize words.
  uint32_t faultOffset = 0;
  uint32_t faultPackedSize = 0;

  bool sound() const { return fault == StatusDetail::kNone; }
  // Records before the first broken directory rule: every record when sound or when only entries'
  // packed bytes lie outside the data region (every record reads whole then), none when the header
  // breaks a rule.
  uint32_t SoundRecords() const;
};

// Checks the package whose first bytes are `head` (min(fileSize, 16) of them) and whose directory
// bytes, from the header's directoryOffset to the end of the file, are at `directory`. `directory`
// is read only when the offset lies at or before the end of the file and may be null when it lies
// at the end; the caller that holds the whole file passes `head` + directoryOffset (see the
// overload below). Reads nothing outside those bytes.
PackageCheck CheckPackage(const unsigned char* head, uint32_t fileSize,
                          const unsigned char* directory);
// The same for a file held whole in memory (mapped or a buffer): `file` holds `fileSize` bytes.
PackageCheck CheckPackage(const unsigned char* file, uint32_t fileSize);
// The same for a directory read piece by piece (through windows of a file): `directoryBytes(
// position, length)` gives the `length` bytes at `position` bytes past the directory's start, which
// lie inside the file, valid until its next call; null when they cannot be read, which counts as a
// record that runs out of the file. `kMayFail` false promises that it never answers null (bytes
// held whole in memory), which spares the checks. Defined below.
template <bool kMayFail = true, class DirectoryBytes>
PackageCheck CheckPackageWith(const unsigned char* head, uint32_t fileSize,
                              DirectoryBytes&& directoryBytes);

// The tool's words for the fault: "not a package: 5 bytes, shorter than the 16-byte header",
// "not a package", "damaged header: ...", "damaged directory: record 3 of 3 runs past the end of
// the file", "damaged directory: the packed bytes of record 2 of 2 (40 at offset 100) run past
// the data region's end at offset 120", ...; "sound" for a sound package.
std::string DescribePackageCheck(const PackageCheck& check);
// The fault as a status about `path`, with the fault as its detail: kNotAPackage for a file
// without a header or tag, kDamaged for every other fault, success for a sound package.
respack::Status PackageCheckStatus(const PackageCheck& check, const std::string& path);

// True when `packedSize` bytes at `offset` lie inside the data region that ends at `dataEnd` (the
// header's directoryOffset): after the 16-byte header and before the directory. No packed bytes at
// all lie anywhere.
inline bool PackedBytesInsideData(uint32_t dataEnd, uint32_t offset, uint32_t packedSize) {
  return packedSize == 0 ||
         (offset >= kPackageHeaderSize && offset <= dataEnd && packedSize <= dataEnd - offset);
}
// Where packed bytes that PackedBytesInsideData refuses lie, in the tool's words: "(40 at offset
// 100) run past the data region's end at offset 120", "(4 at offset 8) begin inside the 16-byte
// header", "(2 at offset 130) lie past the data region's end at offset 120".
std::string DescribePackedBytesOutsideData(uint32_t dataEnd, uint32_t offset, uint32_t packedSize);

// Whether the entry whose record holds `offset`, `size` and `packedSize` can be read, decided
// before anything is inflated or allocated. `dataEnd` is where the bytes an entry may use end: the
// data region's end (the header's directoryOffset), or the end of the file when that comes first.
// The status has no subject (the caller knows the entry's name) and is one of:
// - success: it can be tried (whether it inflates is for the inflater to say);
// - kDamaged with kOutsideFile: its packed bytes do not lie after the header and before `dataEnd`
//   (an offset at `dataEnd` with no packed bytes is let through: the inflater refuses it);
// - kDamaged with kSizeTooLarge: its recorded size is 2 GiB or more, beyond any package's offsets
//   and any stream. kDamaged rather than kTooLarge: the record is wrong, nothing is being packed;
// - kDamaged with kImplausibleSize: its recorded size is more than its packed bytes can inflate
//   to (kMaxInflateRatio times their count), so no buffer of that size is asked for.
// Checked in that order.
respack::Status CheckEntryBytes(uint32_t dataEnd, uint32_t offset, uint32_t size,
                                uint32_t packedSize);

// Reads the record at `record`, which the caller knows to lie inside the file (CheckPackage counted
// it), into `out`; answers its length in bytes.
uint32_t DecodeDirectoryRecord(const unsigned char* record, DirectoryEntry& out);

// ---------------------------------------------------------------------------------------------

template <bool kMayFail, class DirectoryBytes>
PackageCheck CheckPackageWith(const unsigned char* head, uint32_t fileSize,
                              DirectoryBytes&& directoryBytes) {
  PackageCheck check;
  check.fileSize = fileSize;
  if (fileSize < kPackageHeaderSize) {
    check.fault = StatusDetail::kShorterThanHeader;
    return check;
  }
  const PackageHeader header = DecodePackageHeader(head);
  check.header = header;
  if (header.packageTag != kPackageTag) {
    check.fault = StatusDetail::kNotTagged;
  } else if (header.entryCount < 0) {
    check.fault = StatusDetail::kNegativeEntryCount;
  } else if (header.directoryOffset < kPackageHeaderSize || header.directoryOffset > fileSize) {
    check.fault = StatusDetail::kDirectoryOutsideFile;
  }
  if (header.entryCount <= 0 || header.directoryOffset > fileSize) return check;

  // Each record must end inside the file: its length word, its name and its four words. The walk
  // stops at the first record that does not; a count larger than the directory holds stops there
  // too, after at most one record per 18 bytes. A record whose packed bytes lie outside the data
  // region is noted as it is met, but a record that breaks the directory's own rules, before or
  // after it, is the fault reported: only when every record reads whole are the entries judged.
  const bool headerSound = check.fault == StatusDetail::kNone;
  const uint32_t available = fileSize - header.directoryOffset;
  uint32_t position = 0;
  PackageCheck outsideData;  // the first record with packed bytes outside the data region
  for (int32_t index = 0; index < header.entryCount; ++index) {
    bool inside = available - position >= 2;
    int16_t nameLength = 0;
    if (inside) {
      const unsigned char* length = directoryBytes(position, 2);
      inside = !kMayFail || length != nullptr;
      if (inside) nameLength = int16_t(LoadLittleEndian16(length));
      inside = inside && nameLength >= 0 &&
               uint64_t(kDirectoryRecordFixedSize) + uint32_t(nameLength) <= available - position;
    }
    if (!inside) {
      if (headerSound && check.fault == StatusDetail::kNone) {
        check.fault = StatusDetail::kRecordOutsideFile;
        check.faultRecord = uint32_t(index);
      }
      break;
    }
    if (headerSound && check.fault == StatusDetail::kNone) {
      const unsigned char* words = directoryBytes(position + 2 + uint32_t(nameLength), 16);
      if (kMayFail && words == nullptr) {
        check.fault = StatusDetail::kRecordOutsideFile;
        check.faultRecord = uint32_t(index);
        break;
      }
      const uint32_t offset = LoadLittleEndian32(words + 4);
      const uint32_t packedSize = LoadLittleEndian32(words + 12);
      if (uint32_t(nameLength) > uint32_t(platform::kMaxPath)) {
        check.fault = StatusDetail::kRecordNameTooLong;
        check.faultRecord = uint32_t(index);
        check.faultNameLength = uint32_t(nameLength);
      } else if (outsideData.sound() &&
                 !PackedBytesInsideData(header.directoryOffset, offset, packedSize)) {
        outsideData.fault = StatusDetail::kPackedBytesOutsideData;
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

}  // namespace respack

#endif  // RESPACK_PACKAGE_PACKAGE_CHECK_H_
