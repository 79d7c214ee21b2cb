// Building a package from a folder tree.
#include "authoring/folder_items.h"
#include "authoring/package_builder.h"
#include "authoring/package_writer.h"

namespace {

// Packs the items of a started search, depth first: a folder's contents as soon as it is met.
void PackItems(authoring::CFolderItems& items, CPackageWriter& writer, CBuildObserver* observer) {
  while (items.Next()) {
    if (items.IsFolder()) {
      PackPkgDir_Tool(items.Path().c_str(), writer, observer);
    } else {
      PackPkgFile_Tool(items.Path().c_str(), writer, observer);
    }
  }
}

}  // namespace

void PackPkgDir_Tool(const char* folder, CPackageWriter& writer, CBuildObserver* observer) {
  authoring::CFolderItems items(folder, observer);
  PackItems(items, writer, observer);
}

bool MakePkg_Tool(const char* packagePath, const char* sourceFolder, CBuildObserver* observer) {
  if (packagePath == nullptr || sourceFolder == nullptr) return false;
  CPackageWriter writer;
  if (!writer.Create(packagePath)) return false;
  authoring::CFolderItems items(sourceFolder, observer);
  // The writer closes the package as Create left it: the header of an empty package.
  if (!items.Started()) return false;
  PackItems(items, writer, observer);
  return writer.Finish();
}
