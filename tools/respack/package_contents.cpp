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

respack::Status ReadPackage(const std::string& path, CMappedPackage& reader,
                            PackageDirectory& directory) {
  directory = PackageDirectory();
  const respack::Status opened = reader.Open(path.c_str());
  if (!opened) return opened;
  // The package's own check judges the header and directory; the tool refuses a file whose
  // header breaks a rule, and lists the records before a broken directory rule with the damage.
  // Packed bytes outside the data region damage only their entries, which the reader refuses as
  // they are read (InflateEntry); every record is listed.
  directory.check = reader.Check();
  switch (directory.check.fault) {
    case StatusDetail::kNone:
    case StatusDetail::kPackedBytesOutsideData:
      break;
    case StatusDetail::kRecordOutsideFile:
    case StatusDetail::kRecordNameTooLong:
      directory.damage = DescribePackageCheck(directory.check);
      break;
    default:
      return PackageCheckStatus(directory.check, path);
  }
  const uint32_t records = directory.check.SoundRecords();
  directory.entries.reserve(records);
  DirectoryEntry entry;
  for (uint32_t index = 0; index < records; ++index) {
    if (!(index == 0 ? reader.FirstEntry(entry) : reader.NextEntry(entry))) break;
    directory.entries.push_back(entry);
  }
  return respack::Status();
}

std::string DescribePackageFailure(const respack::Status& status,
                                   const PackageDirectory& directory) {
  // A check's status carries the fault as its detail; the check's own words give its numbers.
  if (status.detail() != StatusDetail::kNone && status.detail() == directory.check.fault) {
    return DescribePackageCheck(directory.check);
  }
  return DescribeFailure(status);
}

bool ReadPackageOrReport(const std::string& path, CMappedPackage& reader,
                         PackageDirectory& directory) {
  const respack::Status status = ReadPackage(path, reader, directory);
  if (status.ok()) return true;
  ReportError(path, DescribePackageFailure(status, directory));
  return false;
}

respack::Status InflateEntry(const CMappedPackage& reader, const DirectoryEntry& entry,
                             CEntryInflater& inflater, std::vector<unsigned char>& content) {
  // The reader judges the entry before anything is allocated for it, and again as it inflates.
  respack::Status status = reader.CheckEntry(entry.offset, entry.size, entry.packedSize);
  if (status.ok()) {
    content.assign(size_t(entry.size), 0);
    status = reader.ReadEntry(inflater, content.data(), entry.size, entry.offset, entry.packedSize);
  }
  return status.WithSubject(entry.name);
}

std::string DescribeEntryFailure(const CMappedPackage& reader, const DirectoryEntry& entry,
                                 const respack::Status& status) {
  // Each kind is worded with the record's own numbers; the rest (damaged deflate data, no memory)
  // with the detail's text.
  switch (status.detail()) {
    case StatusDetail::kOutsideFile:
      if (!PackedBytesInsideData(reader.Header().directoryOffset, entry.offset, entry.packedSize)) {
        return "its packed bytes " + DescribePackedBytesOutsideData(reader.Header().directoryOffset,
                                                                    entry.offset, entry.packedSize);
      }
      // Inside the data region as recorded, but the file no longer holds them.
      return "its packed bytes (" + Describe(entry.packedSize) + " at offset " +
             Describe(entry.offset) + ") lie past the end of the file";
    case StatusDetail::kSizeTooLarge:
      return "its recorded size of " + Describe(entry.size) + " bytes is 2 GiB or more";
    case StatusDetail::kImplausibleSize:
      return "its recorded size of " + Describe(entry.size) + " bytes cannot come from " +
             Describe(entry.packedSize) + " packed bytes";
    case StatusDetail::kShortOutput:
      return "it inflates to fewer bytes than the recorded " + Describe(entry.size);
    case StatusDetail::kLongOutput:
      return "it inflates to more bytes than the recorded " + Describe(entry.size);
    default:
      if (status.code() == respack::StatusCode::kNoMemory) return status.Reason();
      return std::string("its packed bytes do not inflate: ") +
             DescribeStatusDetail(status.detail());
  }
}

std::string EntryFailureMessage(const CMappedPackage& reader, const DirectoryEntry& entry,
                                const respack::Status& status) {
  // A shortage of memory says nothing about the entry's bytes: it is not called damaged.
  const char* verdict =
      status.code() == respack::StatusCode::kNoMemory ? "' cannot be read: " : "' is damaged: ";
  return "entry '" + PrintableName(entry.name) + verdict +
         DescribeEntryFailure(reader, entry, status);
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
