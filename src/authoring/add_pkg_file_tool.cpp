// Adding one disk file to an existing package, and its record to the manager's tree list.
#include "authoring/directory_list.h"
#include "authoring/package_editor.h"
#include "authoring/packed_file.h"
#include "authoring/tree_records.h"
#include "manager/package_manager.h"
#include "platform/platform.h"

bool AddPkgFile_Tool(const char* packagePath, const char* filePath, const char* entryName,
                     CPackageManager& manager) {
  if (packagePath == nullptr || filePath == nullptr || !authoring::IsStorableName(entryName)) {
    return false;
  }
  CPackage package;
  if (!package.Open(packagePath)) {
    platform::DebugOutput("AddPkgFile_Tool Failed");
    return false;
  }
  // A file that cannot be read or packed leaves the package untouched: the descriptor is closed
  // without writing when `package` goes.
  authoring::PackedFile packed;
  if (authoring::PackFile(filePath, packed) != authoring::PackFileResult::kPacked) return false;

  if (!package.AddEntry(entryName, packed.bytes.get(), packed.size, packed.packedSize, 0)) {
    // The write may have got part of the way over the old directory; saving the unchanged
    // directory puts it back. The file was not added either way.
    package.Save();
    return false;
  }
  if (!package.Save()) return false;

  // The tree list follows the package only once the package holds the entry. A replaced entry
  // already has its record.
  TreeList& tree = manager.Tree();
  if (authoring::FindTreeRecord(tree, entryName) < 0) {
    authoring::AppendTreeRecord(tree, entryName, authoring::FindParentRecord(tree, entryName));
  }
  return true;
}
