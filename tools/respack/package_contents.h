// Reading a package's directory and entries through the library's reader, with the checks the tool
// needs to tell a sound package from a damaged one.
#ifndef RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_
#define RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_

#include <string>
#include <vector>

#include "authoring/directory_list.h"
#include "authoring/package_reading.h"
#include "package/mapped_package.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "util/status.h"

namespace respack::tool {

// A package's directory as far as it reads (authoring::ReadPackageListing), with the check's
// words for a directory cut short.
struct PackageDirectory : authoring::PackageListing {
  std::string damage;  // why the rest of the directory is unreadable; empty if whole
};

// Opens the package at `path` in `reader` and reads its whole directory
// (authoring::ReadPackageListing). Fails, listing nothing, with the mapping's status or with the
// check's status; DescribePackageFailure words either. A directory that breaks a rule part way
// keeps the records before the fault and says why in `directory.damage` (the check's words): that
// is no failure. Records whose packed bytes lie outside the data region are listed, with no damage
// said here: their entries are damaged, and authoring::ReadEntryContent refuses them.
respack::Status ReadPackage(const std::string& path, CMappedPackage& reader,
                            PackageDirectory& directory);
// The tool's words for a failure of ReadPackage that filled `directory`: the mapping's reason ("no
// such file", "the file is empty", ...), or the check's ("not a package", "damaged header: ...").
std::string DescribePackageFailure(const respack::Status& status,
                                   const PackageDirectory& directory);
// ReadPackage for a command that can go no further without the package: a failure is reported on
// standard error ("respack: PATH: REASON") before false is returned.
bool ReadPackageOrReport(const std::string& path, CMappedPackage& reader,
                         PackageDirectory& directory);

// Why authoring::ReadEntryContent failed, in the tool's words, with the record's own numbers where
// they tell it: "its recorded size of 9 bytes cannot come from 2 packed bytes", ...
std::string DescribeEntryFailure(const CMappedPackage& reader, const DirectoryEntry& entry,
                                 const respack::Status& status);
// The whole message for an entry authoring::ReadEntryContent refused: "entry 'NAME' is damaged:
// REASON", or "entry 'NAME' cannot be read: REASON" when memory ran short.
std::string EntryFailureMessage(const CMappedPackage& reader, const DirectoryEntry& entry,
                                const respack::Status& status);

using authoring::FindDesignatedEntry;

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_
