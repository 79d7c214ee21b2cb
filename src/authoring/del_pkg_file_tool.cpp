// Deleting one entry from an existing package, and its record from the manager's tree list.
#include "authoring/package_editor.h"
#include "authoring/tree_records.h"
#include "manager/package_manager.h"
#include "platform/platform.h"

bool DelPkgFile_Tool(const char* packagePath, const char* entryName, CPackageManager& manager) {
  if (packagePath == nullptr || entryName == nullptr) return false;
  CPackage package;
  if (!package.Open(packagePath)) {
    platform::DebugOutput("DelPkgFile_Tool Failed!");
    return false;
  }
  // A name the package does not hold changes nothing: the descriptor is closed without writing
  // when `package` goes, and the tree list is left alone.
  if (!package.DeleteEntry(entryName)) return false;
  if (!package.Save()) return false;

  // The record of a file carries the file's entry name exactly, so the record removed is the one
  // of that name; a record whose name merely contains it belongs to another item.
  TreeList& tree = manager.Tree();
  const int32_t position = authoring::FindTreeRecord(tree, entryName);
  if (position >= 0) authoring::RemoveTreeRecord(tree, position);
  return true;
}
