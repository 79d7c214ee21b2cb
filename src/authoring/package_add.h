// Adding files to a package in one edit: each file of a plan packed (on threads when asked),
// screened as a build screens it, its name judged, and added under the name a host would look it
// up by, replacing the entry a host is served under that name.
#ifndef RESPACK_AUTHORING_PACKAGE_ADD_H_
#define RESPACK_AUTHORING_PACKAGE_ADD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/build_plan.h"
#include "authoring/left_out_kind.h"
#include "authoring/package_edit_session.h"
#include "authoring/package_update.h"
#include "package/entry_path.h"
#include "platform/platform.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// What AddFiles tells as it goes, beside what CFolderObserver tells of the walk and the screening.
class CAddObserver : public CFolderObserver {
 public:
  // A file whose entry name `name` no platform could write as a file: `verdict` says which rule it
  // breaks. The add then fails.
  virtual void Unusable(const std::string& path, const std::string& name,
                        const NameVerdict& verdict) = 0;
};

// How AddFiles packs and names.
struct AddReading {
  unsigned threads = 1;               // threads that pack files ahead of the edit
  int level = 0;                      // 0: zlib's default; 1 to 12: libdeflate at that level
  std::vector<std::string> excludes;  // files whose entry names these match are left out, unread
  bool dropLeadingDot = false;        // names relative to the folder "." (see CScreeningPacker)
  std::optional<std::string>
      entryName;  // the name of the one file of the plan, instead of its path
};

// An entry the add put into the package.
struct AddedEntry {
  std::string storedName;  // its name in the package (a replaced entry keeps its own)
  bool replaced = false;   // it replaced the entry a host was served under that name
  uint32_t size = 0;
  uint32_t packedSize = 0;
};

// Where AddFiles stopped.
enum class AddStage {
  kAdd,      // a file's packed bytes could not be added (AddResult::failedPath)
  kLeftOut,  // files that should have been added were left out (AddResult::failures)
  kCommit,   // the new package could not replace the old one (CPackageEditSession::Commit)
};

struct AddResult {
  std::vector<AddedEntry> added;    // in plan order
  size_t failures = 0;              // files that should have been added and were not
  std::string failedPath;           // the file whose bytes could not be added, for kAdd
  AddStage stage = AddStage::kAdd;  // on failure: where the add stopped
};
// Adds every file of `plan` to `session` (opened on a copy of the package) under its name as the
// plan spells it (or `reading.entryName`), replacing the entry a host would be served under that
// name (FindDesignatedEntry), which keeps its stored name and place, and commits. What the walk,
// the screening or the packing leaves out, and names no platform could write, go to `observer`;
// each that fails the add (FailsTheBuild, and every unusable name) is counted in
// `result->failures`, and once one has, the rest are only judged, not added, and nothing is
// committed (kLeftOut: kReadFailed). Nothing is committed either when no file was added (success,
// `result->added` empty): the package is left alone. Fails with the session's status when a
// file's packed bytes cannot be added (kAdd, the file's path in `result->failedPath`), or with the
// commit's (kCommit). On failure the session is to be abandoned. kInvalidArgument about the
// package, with nothing done, when `session` is not open or was opened as a rebuild (startEmpty).
Status AddFiles(CPackageEditSession& session, const BuildPlan& plan, const AddReading& reading,
                platform::FileSystem& files, CAddObserver& observer, AddResult* result);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_ADD_H_
