// Building a package from a folder tree.
#include "authoring/build_plan.h"
#include "authoring/folder_items.h"
#include "authoring/package_builder.h"
#include "authoring/package_writer.h"

// Each file path the walk of `folder` yields is packed by PackPkgFile_Tool into `writer`, in walk
// order, with `observer` told of both the walk and each file.
void PackPkgDir_Tool(const char* folder, CPackageWriter& writer, CBuildObserver* observer) {
  authoring::CFolderItems items(folder, observer);
  authoring::WalkFiles(items, observer, [&writer, observer](const std::string& path) {
    PackPkgFile_Tool(path.c_str(), writer, observer);
  });
}

bool MakePkg_Tool(const char* packagePath, const char* sourceFolder, CBuildObserver* observer) {
  // A serial packer packs each file in turn on this thread, as the plan orders them.
  authoring::CSerialEntryPacker packer;
  return authoring::BuildPackage(packagePath, sourceFolder, observer, packer);
}
