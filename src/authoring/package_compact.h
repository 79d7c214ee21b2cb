// Compacting a package: taking out the bytes no entry uses, as one edit.
#ifndef RESPACK_AUTHORING_PACKAGE_COMPACT_H_
#define RESPACK_AUTHORING_PACKAGE_COMPACT_H_

#include <cstddef>
#include <cstdint>

#include "authoring/package_edit_session.h"
#include "util/status.h"

namespace respack {

namespace authoring {

struct CompactResult {
  size_t entries = 0;       // entries of the package
  uint64_t sizeBefore = 0;  // the package's size before
  uint64_t reclaimed = 0;   // bytes taken out (0: the package was left alone)
};

// Takes out of the package that `session` has open (on a copy, not startEmpty) the bytes no entry
// uses: those of the data region no record covers, and any after the directory; then commits.
// Every entry is judged as verify judges it, once: by the commit when bytes move, or on its own
// when there is nothing to take out, and the package is then left alone, not rewritten. So a
// damaged package is refused either way (the session's kDamaged about the entry or the record)
// and stays byte for byte as it was. Otherwise the status of the failed step (see
// CPackageEditSession::Compact and Commit); `result` is filled as far as it is known.
// kInvalidArgument about the package, with nothing done, when `session` is not open or was opened
// as a rebuild (startEmpty).
Status CompactPackage(CPackageEditSession& session, CompactResult* result);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_COMPACT_H_
