// The authoring entry points: each is one call of the builder or of an edit session, and the tree
// list kept beside the package.
#include "authoring/package_tools.h"

#include "authoring/build_entry.h"
#include "authoring/build_plan.h"
#include "authoring/folder_walk.h"
#include "authoring/package_builder.h"
#include "authoring/package_edit_session.h"
#include "authoring/package_writer.h"
#include "authoring/packed_file.h"
#include "authoring/tree_records.h"
#include "manager/package_manager.h"
#include "package/entry_name.h"

namespace respack {

void PackPkgFile_Tool(const char* path, CPackageWriter& writer, CBuildObserver* observer) {
  if (path == nullptr) return;
  authoring::AppendBuildEntry(authoring::PackBuildEntry(path), writer, observer);
}

void PackPkgDir_Tool(const char* folder, CPackageWriter& writer, CBuildObserver* observer,
                     authoring::LinkPolicy links) {
  const authoring::CWalkRules rules(links);
  authoring::CFolderItems items(folder, observer, &rules);
  authoring::WalkFiles(items, [&writer, observer](const std::string& path) {
    PackPkgFile_Tool(path.c_str(), writer, observer);
  });
}

respack::Status MakePkg_Tool(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer, platform::FileSystem& system,
                             authoring::LinkPolicy links) {
  authoring::CSerialEntryPacker packer(system);
  return authoring::BuildPackage(packagePath, sourceFolder, observer, packer, system, links);
}

namespace {

// Appends one record per item before packing or walking it, so the list is the tree in pre-order
// and a folder's record position is the parent index of its items.
void PackTreeItems(authoring::CFolderItems& items, CPackageWriter& writer, CPackageManager& manager,
                   int32_t parentIndex, CBuildObserver* observer) {
  while (items.Next()) {
    const int32_t position =
        authoring::AppendTreeRecord(manager.Tree(), items.Path().c_str(), parentIndex);
    if (items.IsFolder()) {
      authoring::CFolderItems inner(items, authoring::CFolderItems::Subfolder{});
      PackTreeItems(inner, writer, manager, position, observer);
    } else {
      PackPkgFile_Tool(items.Path().c_str(), writer, observer);
    }
  }
}

}  // namespace

void PackPkgDirTree_Tool(const char* folder, CPackageWriter& writer, CPackageManager& manager,
                         int32_t parentIndex, CBuildObserver* observer,
                         authoring::LinkPolicy links) {
  const authoring::CWalkRules rules(links);
  authoring::CFolderItems items(folder, observer, &rules);
  PackTreeItems(items, writer, manager, parentIndex, observer);
}

respack::Status MakePkgTree_Tool(const char* packagePath, const char* sourceFolder,
                                 CPackageManager& manager, CBuildObserver* observer,
                                 authoring::LinkPolicy links) {
  if (packagePath == nullptr || sourceFolder == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  CPackageWriter writer;
  respack::Status created = writer.Create(packagePath);
  if (!created.ok()) return created;
  authoring::CWalkRules rules(links);
  rules.GuardPackage(packagePath);
  rules.GuardWrittenFile(writer.OutputPath());
  authoring::CFolderItems items(sourceFolder, observer, &rules);
  // The tree list is left as it was, and the package is finished as an empty one.
  if (!items.Started()) {
    const respack::Status finished = writer.Finish();
    return finished.ok() ? respack::Status(respack::StatusCode::kFolderUnreadable, sourceFolder)
                         : finished;
  }
  authoring::RestartTree(manager.Tree(), items.Pattern().c_str());
  PackTreeItems(items, writer, manager, 0, observer);
  return writer.Finish();
}

Status AddPkgFile_Tool(const char* packagePath, const char* filePath, const char* entryName,
                       CPackageManager& manager, platform::FileSystem& system) {
  if (packagePath == nullptr || filePath == nullptr || entryName == nullptr) {
    return Status(StatusCode::kInvalidArgument, packagePath != nullptr ? packagePath : "");
  }
  if (!IsStorableName(entryName)) return Status(StatusCode::kNameTooLong, entryName);
  // The edit goes through a session: the package changes whole, after a check, or not at all.
  authoring::CPackageEditSession session(system);
  Status status = session.Open(packagePath);
  if (!status.ok()) {
    system.DebugOutput("AddPkgFile_Tool Failed");
    return status;
  }
  // A file that cannot be read or packed leaves the package untouched: the session is abandoned.
  authoring::PackedFile packed;
  status = authoring::PackFile(filePath, packed);
  if (status.ok()) status = session.AddPacked(entryName, packed);
  if (status.ok()) status = session.Commit();
  if (!status.ok()) return status;

  // The tree list follows the package only once the package holds the entry. A replaced entry
  // already has its record.
  TreeList& tree = manager.Tree();
  if (authoring::FindTreeRecord(tree, entryName) < 0) {
    authoring::AppendTreeRecord(tree, entryName, authoring::FindParentRecord(tree, entryName));
  }
  return Status();
}

Status DelPkgFile_Tool(const char* packagePath, const char* entryName, CPackageManager& manager,
                       platform::FileSystem& system) {
  if (packagePath == nullptr || entryName == nullptr) {
    return Status(StatusCode::kInvalidArgument, packagePath != nullptr ? packagePath : "");
  }
  authoring::CPackageEditSession session(system);
  Status status = session.Open(packagePath);
  if (!status.ok()) {
    system.DebugOutput("DelPkgFile_Tool Failed!");
    return status;
  }
  // A name the package does not hold changes nothing: the session is abandoned, and the tree
  // list is left alone.
  status = session.Delete(entryName);
  if (status.ok()) status = session.Commit();
  if (!status.ok()) return status;

  // The record of a file carries the file's entry name exactly, so the record removed is the one
  // of that name; a record whose name merely contains it belongs to another item.
  TreeList& tree = manager.Tree();
  const int32_t position = authoring::FindTreeRecord(tree, entryName);
  if (position >= 0) authoring::RemoveTreeRecord(tree, position);
  return Status();
}

}  // namespace respack
