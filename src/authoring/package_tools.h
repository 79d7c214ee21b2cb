// The authoring entry points a host program links in: building a package from a folder tree
// (MakePkg_Tool, MakePkgTree_Tool and the packing functions they are made of) and editing one entry
// of an existing package (AddPkgFile_Tool, DelPkgFile_Tool), keeping the resource manager's tree
// list beside the package. They sit on top of the authoring operations (the builder, the edit
// session); nothing in the library calls them.
#ifndef RESPACK_AUTHORING_PACKAGE_TOOLS_H_
#define RESPACK_AUTHORING_PACKAGE_TOOLS_H_

#include <cstdint>

#include "authoring/build_observer.h"
#include "authoring/walk_rules.h"
#include "platform/file.h"
#include "util/status.h"

namespace respack {

class CPackageManager;
class CPackageWriter;

// Packs one disk file under the name `path`, exactly as passed. A file that cannot be read or
// compressed is left out (and reported to `observer`).
void PackPkgFile_Tool(const char* path, CPackageWriter& writer, CBuildObserver* observer = nullptr);
// Packs every file below `folder`, depth first, in the order the folder search reports them.
// Symbolic links are passed over unless `links` is kFollow (see authoring::CWalkRules).
void PackPkgDir_Tool(const char* folder, CPackageWriter& writer, CBuildObserver* observer = nullptr,
                     authoring::LinkPolicy links = authoring::LinkPolicy::kSkip);
// Builds the package at `packagePath` from everything below `sourceFolder`; entry names begin with
// `sourceFolder` as spelled here, joined with '\'. True when the package was created and finished
// (files left out are reported to `observer`, not here). A source folder that cannot be searched
// is reported to `observer` and answers kFolderUnreadable; the package is then left closed,
// holding the header of an empty package. kInvalidArgument for a null path; otherwise the status
// of the create, write or close that failed (see CPackageWriter). Writes through `system`.
// Symbolic links in the tree are passed over (reported to observer->PassedOver) unless `links` is
// kFollow; followed links never lead the walk into the package itself, a folder that holds it, or
// a folder it is already walking. The folders are searched and the files read through `system` too.
respack::Status MakePkg_Tool(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer = nullptr,
                             platform::FileSystem& system = platform::DefaultFileSystem(),
                             authoring::LinkPolicy links = authoring::LinkPolicy::kSkip);
// As PackPkgDir_Tool, and appends one tree record per item with `parentIndex` as its parent. Items
// passed over get no record.
void PackPkgDirTree_Tool(const char* folder, CPackageWriter& writer, CPackageManager& manager,
                         int32_t parentIndex, CBuildObserver* observer = nullptr,
                         authoring::LinkPolicy links = authoring::LinkPolicy::kSkip);
// As MakePkg_Tool, and rebuilds the manager's tree list from the source folder: the root record
// "<sourceFolder>\*.*" with parent -1, then one record per item in walk order (pre-order), each
// with the position of its folder's record as parent. The list is left as it was when the package
// cannot be created or the source folder cannot be searched. Answers, and treats links, as
// MakePkg_Tool.
respack::Status MakePkgTree_Tool(const char* packagePath, const char* sourceFolder,
                                 CPackageManager& manager, CBuildObserver* observer = nullptr,
                                 authoring::LinkPolicy links = authoring::LinkPolicy::kSkip);

// Packs the file at `filePath` into the package under `entryName` and adds a tree record for it:
// named `entryName`, its parent is the record of the folder holding it (the innermost record whose
// name followed by '\' or '/' begins `entryName`), or 0 when the list holds no such record. A name
// that already has a record gets no second one. The edit is one transaction
// (authoring::CPackageEditSession): the package changes whole, or stays byte for byte as it was.
// Fails when the package cannot be opened (with "CPackage::Open Failed!" and then "AddPkgFile_Tool
// Failed" on the debugger output, and the session's status), when the file cannot be read or
// packed (kCannotOpen, kReadFailed, kTooLarge, kNoMemory or kCompressFailed with the file's path),
// or when a write or the replacement fails (the failing step's status, naming the package); the
// tree list changes only on success. Does its file I/O through `system`.
respack::Status AddPkgFile_Tool(const char* packagePath, const char* filePath,
                                const char* entryName, CPackageManager& manager,
                                platform::FileSystem& system = platform::DefaultFileSystem());
// Deletes the entry `entryName` from the package and removes the tree record named exactly
// `entryName`, lowering every parent index above its position. One transaction, as for
// AddPkgFile_Tool. Fails when the package cannot be opened (with "CPackage::Open Failed!" and then
// "DelPkgFile_Tool Failed!" on the debugger output), when it holds no entry of that name
// (kNotFound; nothing changes then), or when a write or the replacement fails; the package is then
// as it was, and the tree list changes only on success.
respack::Status DelPkgFile_Tool(const char* packagePath, const char* entryName,
                                CPackageManager& manager,
                                platform::FileSystem& system = platform::DefaultFileSystem());

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_TOOLS_H_
