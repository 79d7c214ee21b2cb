#include "authoring/package_delete.h"

#include "authoring/directory_list.h"

namespace respack {

namespace authoring {

Status DeleteEntries(CPackageEditSession& session, const std::vector<std::string>& names,
                     DeleteResult* result) {
  DeleteResult unused;
  DeleteResult& out = result != nullptr ? *result : unused;
  out = DeleteResult();
  // Only a rebuild can leave entries out: the session must have started empty.
  if (!session.StartedEmpty()) return Status(StatusCode::kInvalidArgument, session.PackagePath());
  const std::vector<DirectoryEntry>& entries = session.OriginalDirectory();
  const std::vector<bool> removed = ChooseDeletions(entries, names, &out.unmatched);
  if (!out.unmatched.empty()) {
    out.step = DeleteStep::kChoose;
    return Status(StatusCode::kNotFound, out.unmatched.front());
  }
  std::vector<size_t> kept;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (removed[i]) {
      out.removed.push_back(i);
    } else {
      kept.push_back(i);
    }
  }
  // The entries that stay are copied once, in directory order, rather than the package copied and
  // its tail moved down; they are judged on the way.
  out.step = DeleteStep::kCarry;
  Status status = session.CarryOriginals(kept);
  if (!status.ok()) return status;
  out.step = DeleteStep::kCommit;
  return session.Commit();
}

}  // namespace authoring

}  // namespace respack
