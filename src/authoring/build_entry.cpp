// Packing one file of a build and appending it to the package.
#include "authoring/build_entry.h"

#include "authoring/package_writer.h"
#include "package/entry_name.h"

namespace respack {

namespace authoring {

const char kPackageLimitReason[] =
    "does not fit: the package would pass its limit of 2 GiB (data and directory)";
const char kCannotWriteReason[] = "cannot be written to the package";
const char kNameTooLongReason[] = "name too long";

const char* LeftOutReason(const respack::Status& why) {
  switch (why.code()) {
    case respack::StatusCode::kSeekFailed:
    case respack::StatusCode::kWriteFailed:
      return kCannotWriteReason;
    default:
      return DescribePackFailure(why.code());
  }
}

BuildEntry PackBuildEntry(const std::string& path, CEntryCompressor* compressor,
                          platform::FileSystem& files) {
  BuildEntry entry;
  entry.name = path;
  // The entry is named by the path, so a path the directory cannot hold is not even read.
  if (!IsStorableName(path.c_str())) {
    entry.leftOutReason = kNameTooLongReason;
    return entry;
  }
  entry.failure = PackFile(path.c_str(), entry.packed, compressor, files);
  if (!entry.failure) entry.leftOutReason = DescribePackFailure(entry.failure.code());
  return entry;
}

void AppendBuildEntry(const BuildEntry& entry, CPackageWriter& writer, CBuildObserver* observer) {
  const char* name = entry.name.c_str();
  if (entry.leftOutReason != nullptr) {
    if (observer == nullptr) return;
    if (!entry.failure.ok()) {
      observer->SkippedFile(name, entry.failure);
    } else {
      observer->Skipped(name, entry.leftOutReason);
    }
    return;
  }
  const PackedFile& packed = entry.packed;
  const respack::Status added =
      writer.AddEntry(name, packed.bytes.get(), packed.size, packed.packedSize, 0);
  if (!added.ok()) {
    // A write that failed keeps the system's error, so that a full disk is told as one.
    if (observer != nullptr && added.code() == respack::StatusCode::kTooLarge) {
      observer->Skipped(name, kPackageLimitReason);
    } else if (observer != nullptr) {
      observer->SkippedFile(name, added);
    }
    return;
  }
  if (observer != nullptr) observer->Packed(name, packed.size, packed.packedSize);
}

}  // namespace authoring

void CBuildObserver::SkippedFile(const char* path, const respack::Status& why) {
  Skipped(path, authoring::LeftOutReason(why));
}

}  // namespace respack
