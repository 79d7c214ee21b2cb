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
  directory.damage.clear();
  const respack::Status status = authoring::ReadPackageListing(path, reader, &directory);
  if (status.ok() && directory.cutShort) directory.damage = DescribePackageCheck(directory.check);
  return status;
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

}  // namespace respack::tool
