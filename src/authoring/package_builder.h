// The package builder: building a package from a folder tree. A build walks the tree
// (folder_walk.h) into a plan of the files in the order they are packed (build_plan.h), packs each
// file (build_entry.h, possibly ahead of time on other threads through a CEntryPacker,
// entry_packer.h) and appends the entries to a CPackageWriter in plan order (BuildPackage); the
// _Tool functions are the entry points.
#ifndef RESPACK_AUTHORING_PACKAGE_BUILDER_H_
#define RESPACK_AUTHORING_PACKAGE_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/build_observer.h"
#include "authoring/entry_packer.h"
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

namespace authoring {

// Builds the package at `packagePath` from everything below `sourceFolder` as MakePkg_Tool does
// (same result, same reports to `observer` in walk order), taking the packed bytes of each file
// from `packer`. MakePkg_Tool is this function with a CSerialEntryPacker.
// With `into`, the package is written into that file (empty, lent by a caller that replaces the
// package itself once it judged the build), and `packagePath` only names the package the walk
// must not pack; nothing at `packagePath` is touched. The walk searches the folders through
// `system` as well; the packer reads the files.
respack::Status BuildPackage(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer, CEntryPacker& packer,
                             platform::FileSystem& system = platform::DefaultFileSystem(),
                             LinkPolicy links = LinkPolicy::kSkip, platform::File* into = nullptr);

// As BuildPackage, from the files and folders `sources` names, planned by PlanSources (a folder
// packs everything below it, anything else is one file named by its path as given). A folder that
// cannot be searched is reported to `observer` with everything else the plan leaves out, and
// answers kFolderUnreadable about that folder, with nothing packed. For one source folder the
// package and the reports are BuildPackage's.
respack::Status BuildPackageFromSources(const char* packagePath,
                                        const std::vector<std::string>& sources,
                                        CBuildObserver* observer, CEntryPacker& packer,
                                        platform::FileSystem& system, LinkPolicy links,
                                        platform::File* into);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_BUILDER_H_
