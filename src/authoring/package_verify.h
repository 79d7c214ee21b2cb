// Verifying a package: every entry of its directory inflated to its recorded size, each one that
// does not told to an observer, and what the package holds besides its entries.
#ifndef RESPACK_AUTHORING_PACKAGE_VERIFY_H_
#define RESPACK_AUTHORING_PACKAGE_VERIFY_H_

#include <cstddef>
#include <cstdint>

#include "authoring/package_reading.h"
#include "package/mapped_package.h"
#include "package/package_format.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// What VerifyPackage tells as it goes. Called on the caller's thread, in directory order.
class CVerifyObserver {
 public:
  virtual ~CVerifyObserver() = default;
  // `entry` cannot be read whole: `status` is ReadEntryContent's (kDamaged with the detail that
  // says why, or kNoMemory when memory ran short and the entry may be sound).
  virtual void Damaged(const DirectoryEntry& entry, const Status& status) = 0;
};

struct VerifyResult {
  size_t checked = 0;  // entries read
  size_t damaged = 0;  // of them, those told to the observer
  // The bytes no entry uses (UnusedBytes); 0 when the directory was cut short and they are not
  // known.
  uint64_t unusedBytes = 0;
  // What the readable records break of the rules every edit holds a directory to
  // (AuditDirectory: an empty name or one holding a zero byte, two names a host cannot tell
  // apart, shared packed bytes): kDamaged about the record, with the detail; ok otherwise.
  Status directoryFault;
};

// Reads every entry of `listing` (ReadPackageListing's for `reader`) whole, in directory order,
// with one inflater, and tells `observer` of each that cannot be read; then judges the directory
// as every edit does (`result->directoryFault`). Succeeds when the package is intact: every entry
// read whole, the directory not cut short and breaking no rule, so that every edit takes it.
// Otherwise answers the first damaged entry's status (its name the subject), or, when every entry
// read whole, kDamaged with the check's fault for a directory cut short, or the directory's fault.
Status VerifyPackage(const CMappedPackage& reader, const PackageListing& listing,
                     CVerifyObserver& observer, VerifyResult* result);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_VERIFY_H_
