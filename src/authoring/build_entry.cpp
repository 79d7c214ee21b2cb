#include "authoring/build_entry.h"

#include "authoring/directory_list.h"
#include "authoring/package_writer.h"

namespace authoring {

BuildEntry PackBuildEntry(const std::string& path, CEntryCompressor* compressor) {
  BuildEntry entry;
  entry.name = path;
  // The entry is named by the path, so a path the directory cannot hold is not even read.
  if (!IsStorableName(path.c_str())) {
    entry.leftOutReason = "name too long";
    return entry;
  }
  const PackFileResult result = PackFile(path.c_str(), entry.packed, compressor);
  if (result != PackFileResult::kPacked) entry.leftOutReason = DescribePackFileResult(result);
  return entry;
}

void AppendBuildEntry(const BuildEntry& entry, CPackageWriter& writer, CBuildObserver* observer) {
  const char* name = entry.name.c_str();
  if (entry.leftOutReason != nullptr) {
    if (observer != nullptr) observer->Skipped(name, entry.leftOutReason);
    return;
  }
  const PackedFile& packed = entry.packed;
  if (!writer.AddEntry(name, packed.bytes.get(), packed.size, packed.packedSize, 0)) {
    if (observer != nullptr) observer->Skipped(name, "cannot be written to the package");
    return;
  }
  if (observer != nullptr) observer->Packed(name, packed.size, packed.packedSize);
}

}  // namespace authoring
