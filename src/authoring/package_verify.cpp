/*
 * Reads each listed entry with one content reader, counting checked and damaged entries and
 * telling the observer of each failure; then measures unused bytes and audits the directory,
 * answering the first entry failure before a cut-short listing's fault or the directory's.
 */
#include "authoring/package_verify.h"

#include "package/directory_audit.h"

namespace respack {

namespace authoring {

Status VerifyPackage(const CMappedPackage& reader, const PackageListing& listing,
                     CVerifyObserver& observer, VerifyResult* result) {
  *result = VerifyResult();
  Status first;
  CEntryContentReader contents(reader);
  for (const DirectoryEntry& entry : listing.entries) {
    const Status read = contents.Read(entry);
    ++result->checked;
    if (read.ok()) continue;
    ++result->damaged;
    if (first.ok()) first = read;
    observer.Damaged(entry, read);
  }
  // Unused bytes are measured only against a whole directory; a cut-short one leaves them 0.
  if (!listing.cutShort) result->unusedBytes = UnusedBytes(reader, listing.entries);
  result->directoryFault = AuditDirectory(listing.entries);
  if (first.ok() && listing.cutShort) return Status(StatusCode::kDamaged, listing.check.fault);
  return first.ok() ? result->directoryFault : first;
}

}  // namespace authoring

}  // namespace respack
