#include "package_contents.h"

#include <algorithm>
#include <cstdint>

#include "manager/package_manager.h"
#include "report.h"

namespace respack::tool {

namespace {

std::string Describe(uint64_t value) {
  return std::to_string(value);
}

}  // namespace

bool ReadPackage(const std::string& path, CMappedPackage& reader, PackageDirectory& directory,
                 std::string& reason) {
  directory = PackageDirectory();
  const respack::Status opened = reader.Open(path.c_str());
  if (!opened) {
    reason = DescribeFailure(opened);
    return false;
  }
  // The package's own check judges the header and directory; the tool refuses a file whose
  // header breaks a rule, and lists the records before a broken directory rule with the damage.
  // Packed bytes outside the data region damage only their entries, which the reader refuses as
  // they are read (InflateEntry); every record is listed.
  const PackageCheck check = reader.Check();
  switch (check.fault) {
    case StatusDetail::kNone:
    case StatusDetail::kPackedBytesOutsideData:
      break;
    case StatusDetail::kRecordOutsideFile:
    case StatusDetail::kRecordNameTooLong:
      directory.damage = DescribePackageCheck(check);
      break;
    default:
      reason = DescribePackageCheck(check);
      return false;
  }
  const uint32_t records = check.SoundRecords();
  directory.entries.reserve(records);
  DirectoryEntry entry;
  for (uint32_t index = 0; index < records; ++index) {
    if (!(index == 0 ? reader.FirstEntry(entry) : reader.NextEntry(entry))) break;
    directory.entries.push_back(entry);
  }
  return true;
}

bool ReadPackageOrReport(const std::string& path, CMappedPackage& reader,
                         PackageDirectory& directory) {
  std::string reason;
  if (ReadPackage(path, reader, directory, reason)) return true;
  ReportError(path, reason);
  return false;
}

bool InflateEntry(const CMappedPackage& reader, const DirectoryEntry& entry,
                  CEntryInflater& inflater, std::vector<unsigned char>& content,
                  std::string& reason) {
  // The reader judges the entry before anything is allocated for it, and again as it inflates.
  respack::Status status = reader.CheckEntry(entry.offset, entry.size, entry.packedSize);
  if (status.ok()) {
    content.assign(size_t(entry.size), 0);
    status = reader.ReadEntry(inflater, content.data(), entry.size, entry.offset, entry.packedSize);
  }
  if (status.ok()) return true;
  // Each kind is worded with the record's own numbers; the rest (damaged deflate data, no memory)
  // with the detail's text.
  switch (status.detail()) {
    case StatusDetail::kOutsideFile:
      if (!PackedBytesInsideData(reader.Header().directoryOffset, entry.offset, entry.packedSize)) {
        reason =
            "its packed bytes " + DescribePackedBytesOutsideData(reader.Header().directoryOffset,
                                                                 entry.offset, entry.packedSize);
      } else {
        // Inside the data region as recorded, but the file no longer holds them.
        reason = "its packed bytes (" + Describe(entry.packedSize) + " at offset " +
                 Describe(entry.offset) + ") lie past the end of the file";
      }
      return false;
    case StatusDetail::kSizeTooLarge:
      reason = "its recorded size of " + Describe(entry.size) + " bytes is 2 GiB or more";
      return false;
    case StatusDetail::kImplausibleSize:
      reason = "its recorded size of " + Describe(entry.size) + " bytes cannot come from " +
               Describe(entry.packedSize) + " packed bytes";
      return false;
    case StatusDetail::kShortOutput:
      reason = "it inflates to fewer bytes than the recorded " + Describe(entry.size);
      return false;
    case StatusDetail::kLongOutput:
      reason = "it inflates to more bytes than the recorded " + Describe(entry.size);
      return false;
    default:
      reason =
          std::string("its packed bytes do not inflate: ") + DescribeStatusDetail(status.detail());
      return false;
  }
}

uint64_t UnusedBytes(const CMappedPackage& reader, const PackageDirectory& directory) {
  const uint64_t dataEnd = reader.Header().directoryOffset;
  uint64_t used = kPackageHeaderSize;
  for (const ByteRun& run : LiveRuns(directory.entries, dataEnd)) used += run.end - run.begin;
  uint64_t directoryEnd = dataEnd;
  for (const DirectoryEntry& entry : directory.entries) {
    directoryEnd += kDirectoryRecordFixedSize + entry.name.size();
  }
  used += directoryEnd - dataEnd;
  const uint64_t fileSize = reader.FileSize();
  return fileSize > used ? fileSize - used : 0;
}

}  // namespace respack::tool
