// The rules of a package's directory that every writer keeps but no reader needs: names a host can
// look up whole and tell apart, packed bytes of one entry only, and a header that counts every
// record. A reader serves such a package all the same; an edit refuses it, so that it never
// carries the fault into a new package.
#ifndef RESPACK_PACKAGE_DIRECTORY_AUDIT_H_
#define RESPACK_PACKAGE_DIRECTORY_AUDIT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "util/status.h"

namespace respack {

// Checks the records of a directory read whole (every record lies inside the file and its packed
// bytes inside the data region: CheckPackage found it sound). The first fault found, as kDamaged
// about the name of the record that breaks the rule, with the detail:
// - kEmptyName or kNameHoldsZero: the record's name;
// - kDuplicateName: the later of two records whose names a host cannot tell apart;
// - kSharedBytes: the record whose packed bytes begin inside another record's (records without
//   packed bytes share nothing).
// Success when none breaks a rule.
respack::Status AuditDirectory(const std::vector<DirectoryEntry>& entries);

// Whether the `length` bytes at `bytes`, which follow the records the header counts, begin with
// another whole record: a name of 1 to 259 bytes without a zero byte, and packed bytes inside the
// data region that ends at `dataEnd`. Such bytes are records the header lost count of, which an
// edit would drop with their entries: kDamaged with kUncountedRecords about `path`. Any other
// bytes there are unused bytes (success), which compact takes out.
respack::Status AuditBytesAfterDirectory(const unsigned char* bytes, uint32_t length,
                                         uint32_t dataEnd, const std::string& path);

}  // namespace respack

#endif  // RESPACK_PACKAGE_DIRECTORY_AUDIT_H_
