// The package builder: building a package from a folder tree. A build walks the tree
// (folder_walk.h) into a plan of the files in the order they are packed (build_plan.h), packs each
// file (build_entry.h, possibly ahead of time on other threads through a CEntryPacker,
// entry_packer.h) and appends the entries to a CPackageWriter in plan order (BuildPackage).
// MakePkg_Tool and its kin (package_tools.h) are made of it.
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
