#include "authoring/package_compact.h"

namespace respack {

namespace authoring {

Status CompactPackage(CPackageEditSession& session, CompactResult* result) {
  if (result != nullptr) *result = CompactResult();
  // A rebuild starts empty: it has nothing to compact, and committing it would drop every entry.
  if (!session.IsOpen() || session.StartedEmpty()) {
    return Status(StatusCode::kInvalidArgument, session.PackagePath());
  }
  CompactResult counted;
  counted.entries = session.Directory().size();
  counted.sizeBefore = session.SizeNow() + session.TrailingBytes();
  const uint64_t unused = session.UnusedBytes();
  Status status;
  if (unused == 0) {
    // Nothing moves, so nothing is written: the package is only judged.
    status = session.VerifyAll();
  } else {
    // The entries' bytes move first and are judged where they land: the commit inflates every
    // entry of a session whose bytes moved, so a damaged entry is named there, before anything
    // replaces the package, and no entry is inflated twice.
    status = session.Compact();
    if (status.ok()) status = session.Commit();
    if (status.ok() || session.Committed()) counted.reclaimed = unused;
  }
  if (result != nullptr) *result = counted;
  return status;
}

}  // namespace authoring

}  // namespace respack
