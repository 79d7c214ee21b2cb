// Reading a package's directory and entries as the authoring operations and the tool read them:
// what a package's check means for a listing, one entry inflated whole, and the bytes no entry
// uses.
#ifndef RESPACK_AUTHORING_PACKAGE_READING_H_
#define RESPACK_AUTHORING_PACKAGE_READING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "package/entry_inflater.h"
#include "package/mapped_package.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// A package's directory as far as it can be read.
struct PackageListing {
  std::vector<DirectoryEntry> entries;  // the readable records, in directory order
  PackageCheck check;  // what the package's check found (all zero when the file did not open)
  // A directory rule is broken part way (a record outside the file, a name too long): `entries`
  // holds the records before the fault, and the check says why the rest cannot be read.
  bool cutShort = false;
};

// Opens the package at `path` in `reader` and reads its whole directory into `*listing`. Fails,
// listing nothing, with the mapping's status when the file cannot be opened, or with the check's
// status (PackageCheckStatus: kNotAPackage, or kDamaged with the fault as its detail) when the
// package's header is unsound; `listing->check` then holds the check. A directory that breaks a
// rule part way keeps the records before the fault and sets `cutShort`: that is no failure.
// Records whose packed bytes lie outside the data region are listed: their entries are damaged,
// and ReadEntryContent refuses them.
Status ReadPackageListing(const std::string& path, CMappedPackage& reader, PackageListing* listing);

// Inflates one entry of `reader` into `content` (resized to the entry's size) with the caller's
// `inflater`, which one caller reuses from entry to entry; threads that inflate at the same time
// have one each. The entry is judged (CMappedPackage::CheckEntry) before anything is allocated for
// it. Fails with the status about the entry's name: kDamaged when the reader refuses it (packed
// bytes outside the data region, a recorded size that cannot be) or it does not inflate to exactly
// the size recorded, kNoMemory when memory ran short (the entry may be sound).
Status ReadEntryContent(const CMappedPackage& reader, const DirectoryEntry& entry,
                        CEntryInflater& inflater, std::vector<unsigned char>& content);

// Reads entries of one package one after another with one inflater and one buffer, as a caller
// that wants their bytes in turn does (ReadEntryContent). One thread at a time; it must not
// outlive `reader`.
class CEntryContentReader {
 public:
  explicit CEntryContentReader(const CMappedPackage& reader) : reader_(reader) {}
  // Reads `entry` whole into Content(); ReadEntryContent's status.
  Status Read(const DirectoryEntry& entry) {
    return ReadEntryContent(reader_, entry, inflater_, content_);
  }
  // The bytes of the entry read last, valid until the next Read.
  const std::vector<unsigned char>& Content() const { return content_; }

 private:
  const CMappedPackage& reader_;
  CEntryInflater inflater_;
  std::vector<unsigned char> content_;
};

// The bytes of `reader`'s package that no entry of `entries` (its whole directory) uses: parts of
// the data region that no record's packed bytes cover (left by replaced or deleted entries), and
// any bytes after the directory. The header and the directory count as used. Meaningful only for
// a directory read whole.
uint64_t UnusedBytes(const CMappedPackage& reader, const std::vector<DirectoryEntry>& entries);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_READING_H_
