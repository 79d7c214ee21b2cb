// Building a package from a folder tree and recording the tree in the manager's tree list.
#include "authoring/folder_items.h"
#include "authoring/package_builder.h"
#include "authoring/package_writer.h"
#include "authoring/tree_records.h"
#include "manager/package_manager.h"

namespace {

// Appends one record per item before packing or walking it, so the list is the tree in pre-order
// and a folder's record position is the parent index of its items.
void PackTreeItems(authoring::CFolderItems& items, CPackageWriter& writer, CPackageManager& manager,
                   int32_t parentIndex, CBuildObserver* observer) {
  while (items.Next()) {
    const int32_t position =
        authoring::AppendTreeRecord(manager.Tree(), items.Path().c_str(), parentIndex);
    if (items.IsFolder()) {
      PackPkgDirTree_Tool(items.Path().c_str(), writer, manager, position, observer);
    } else {
      PackPkgFile_Tool(items.Path().c_str(), writer, observer);
    }
  }
}

}  // namespace

void PackPkgDirTree_Tool(const char* folder, CPackageWriter& writer, CPackageManager& manager,
                         int32_t parentIndex, CBuildObserver* observer) {
  authoring::CFolderItems items(folder, observer);
  PackTreeItems(items, writer, manager, parentIndex, observer);
}

bool MakePkgTree_Tool(const char* packagePath, const char* sourceFolder, CPackageManager& manager,
                      CBuildObserver* observer) {
  if (packagePath == nullptr || sourceFolder == nullptr) return false;
  CPackageWriter writer;
  if (!writer.Create(packagePath)) return false;
  authoring::CFolderItems items(sourceFolder, observer);
  // The tree list is left as it was, and the writer closes the package as an empty one.
  if (!items.Started()) return false;
  authoring::RestartTree(manager.Tree(), items.Pattern().c_str());
  PackTreeItems(items, writer, manager, 0, observer);
  return writer.Finish();
}
