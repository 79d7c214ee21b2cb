// Packing one disk file into a package being built.
#include "authoring/build_entry.h"
#include "authoring/package_builder.h"

void PackPkgFile_Tool(const char* path, CPackageWriter& writer, CBuildObserver* observer) {
  if (path == nullptr) return;
  authoring::AppendBuildEntry(authoring::PackBuildEntry(path), writer, observer);
}
