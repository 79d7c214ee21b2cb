// Reading a package's directory and entries through the library's reader, with the checks the tool
// needs to tell a sound package from a damaged one.
#ifndef RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_
#define RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_

#include <string>
#include <vector>

#include "authoring/directory_list.h"
#include "package/mapped_package.h"
#include "package/package_format.h"

namespace respack::tool {

struct PackageDirectory {
  std::vector<DirectoryEntry> entries;  // the readable records, in directory order
  std::string damage;  // why the rest of the directory is unreadable; empty if whole
};

// Opens the package at `path` in `reader` and reads its whole directory. False, with `reason`, when
// the file cannot be opened (the mapping's own reason: "no such file", "the file is empty", ...)
// or the package's check finds its header unsound ("not a package", "damaged header: ...");
// nothing is listed then. A directory that breaks a rule part way keeps the records before the
// fault and says why in `directory.damage` (the check's words). Records whose packed bytes lie
// outside the data region are listed, with no damage said here: their entries are damaged, and
// InflateEntry refuses them.
bool ReadPackage(const std::string& path, CMappedPackage& reader, PackageDirectory& directory,
                 std::string& reason);
// ReadPackage for a command that can go no further without the package: a failure is reported on
// standard error ("respack: PATH: REASON") before false is returned.
bool ReadPackageOrReport(const std::string& path, CMappedPackage& reader,
                         PackageDirectory& directory);

// Inflates one entry into `content` (resized to the entry's size) with the caller's `inflater`,
// which one caller reuses from entry to entry; threads that inflate at the same time have one each.
// False, with `reason`, when the entry is damaged: the reader refuses it (packed bytes outside the
// data region, a recorded size that cannot be), or it does not inflate to exactly the size
// recorded.
bool InflateEntry(const CMappedPackage& reader, const DirectoryEntry& entry,
                  CEntryInflater& inflater, std::vector<unsigned char>& content,
                  std::string& reason);

using authoring::ByteRun;
using authoring::LiveRuns;
// The bytes of the package that no entry uses: parts of the data region that no record's packed
// bytes cover (left by replaced or deleted entries), and any bytes after the directory. The header
// and the directory count as used. Meaningful for a directory read whole.
uint64_t UnusedBytes(const CMappedPackage& reader, const PackageDirectory& directory);

using authoring::FindDesignatedEntry;

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_
