// Reading a package's directory and entries through the library's reader, with the checks the tool
// needs to tell a sound package from a damaged one.
#ifndef RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_
#define RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_

#include <string>
#include <vector>

#include "authoring/directory_list.h"
#include "package/mapped_package.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "util/status.h"

namespace respack::tool {

struct PackageDirectory {
  std::vector<DirectoryEntry> entries;  // the readable records, in directory order
  std::string damage;  // why the rest of the directory is unreadable; empty if whole
  PackageCheck check;  // what the package's check found (all zero when the file did not open)
};

// Opens the package at `path` in `reader` and reads its whole directory. Fails, listing nothing,
// with the mapping's status when the file cannot be opened, or with the check's status
// (kNotAPackage, or kDamaged with the fault as its detail) when the package's header is unsound;
// DescribePackageFailure words either. A directory that breaks a rule part way keeps the records
// before the fault and says why in `directory.damage` (the check's words): that is no failure.
// Records whose packed bytes lie outside the data region are listed, with no damage said here:
// their entries are damaged, and InflateEntry refuses them.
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

// Inflates one entry into `content` (resized to the entry's size) with the caller's `inflater`,
// which one caller reuses from entry to entry; threads that inflate at the same time have one each.
// Fails with the reader's status about the entry's name: kDamaged when the reader refuses it
// (packed bytes outside the data region, a recorded size that cannot be) or it does not inflate to
// exactly the size recorded, kNoMemory when memory ran short (the entry may be sound).
respack::Status InflateEntry(const CMappedPackage& reader, const DirectoryEntry& entry,
                             CEntryInflater& inflater, std::vector<unsigned char>& content);
// Why InflateEntry failed, in the tool's words, with the record's own numbers where they tell it:
// "its recorded size of 9 bytes cannot come from 2 packed bytes", ...
std::string DescribeEntryFailure(const CMappedPackage& reader, const DirectoryEntry& entry,
                                 const respack::Status& status);
// The whole message for an entry InflateEntry refused: "entry 'NAME' is damaged: REASON", or
// "entry 'NAME' cannot be read: REASON" when memory ran short.
std::string EntryFailureMessage(const CMappedPackage& reader, const DirectoryEntry& entry,
                                const respack::Status& status);

using authoring::ByteRun;
using authoring::LiveRuns;
// The bytes of the package that no entry uses: parts of the data region that no record's packed
// bytes cover (left by replaced or deleted entries), and any bytes after the directory. The header
// and the directory count as used. Meaningful for a directory read whole.
uint64_t UnusedBytes(const CMappedPackage& reader, const PackageDirectory& directory);

using authoring::FindDesignatedEntry;

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_PACKAGE_CONTENTS_H_
