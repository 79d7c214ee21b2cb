// Deleting entries from a package in one edit: a rebuild that carries every other entry as it is.
#ifndef RESPACK_AUTHORING_PACKAGE_DELETE_H_
#define RESPACK_AUTHORING_PACKAGE_DELETE_H_

#include <string>
#include <vector>

#include "authoring/package_edit_session.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// Where a delete stopped.
enum class DeleteStep {
  kChoose,  // a name or pattern designates no entry (DeleteResult::unmatched)
  kCarry,   // an entry that stays is damaged, or could not be read or written
  kCommit,  // the new package could not replace the old one (see CPackageEditSession::Commit)
};

struct DeleteResult {
  std::vector<size_t> removed;            // positions in the old directory of the records removed
  std::vector<std::string> unmatched;     // names and patterns that designate nothing, as given
  DeleteStep step = DeleteStep::kChoose;  // on failure: where the delete stopped
};

// Deletes from the package that `session` has open as a rebuild (EditOptions::startEmpty) every
// record `names` (plain names and patterns) designate, as ChooseDeletions chooses them, and
// commits. Nothing is deleted unless every name and pattern designates a record: kNotFound, with
// them in `result->unmatched`. The entries that stay are carried as they are, each judged as verify
// judges it while it is copied (CarryOriginals): a damaged one refuses the delete (kDamaged about
// it); a damaged entry that goes is no reason to refuse. `result->removed` lists the records
// removed, in directory order. On failure the session is to be abandoned and the package is as it
// was, unless the status is the commit's kSyncFailed (see CPackageEditSession::Commit).
// kInvalidArgument about the package, with nothing done, when `session` is not open as a rebuild.
Status DeleteEntries(CPackageEditSession& session, const std::vector<std::string>& names,
                     DeleteResult* result);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_DELETE_H_
