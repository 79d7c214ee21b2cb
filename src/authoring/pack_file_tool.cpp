// Packing one disk file into a package being built.
#include "authoring/directory_list.h"
#include "authoring/package_builder.h"
#include "authoring/package_writer.h"
#include "authoring/packed_file.h"

void PackPkgFile_Tool(const char* path, CPackageWriter& writer, CBuildObserver* observer) {
  if (path == nullptr) return;
  // The entry is named by the path, so a path the directory cannot hold is not even read.
  if (!authoring::IsStorableName(path)) {
    if (observer != nullptr) observer->Skipped(path, "name too long");
    return;
  }
  authoring::PackedFile packed;
  const authoring::PackFileResult result = authoring::PackFile(path, packed);
  if (result != authoring::PackFileResult::kPacked) {
    if (observer != nullptr) observer->Skipped(path, authoring::DescribePackFileResult(result));
    return;
  }
  if (!writer.AddEntry(path, packed.bytes.get(), packed.size, packed.packedSize, 0)) {
    if (observer != nullptr) observer->Skipped(path, "cannot be written to the package");
    return;
  }
  if (observer != nullptr) observer->Packed(path, packed.size, packed.packedSize);
}
