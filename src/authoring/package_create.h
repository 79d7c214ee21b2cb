// Creating a package from files and folders in one operation: the sources planned and screened as
// a build screens them, packed (on threads when asked), the package written beside its place,
// judged (every file the sources hold packed, nothing failed, the package reads back sound and
// lists every packed file), and only then moved into its place. Whatever fails, a package already
// at that place stays as it was.
#ifndef RESPACK_AUTHORING_PACKAGE_CREATE_H_
#define RESPACK_AUTHORING_PACKAGE_CREATE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/left_out_kind.h"
#include "authoring/walk_rules.h"
#include "package/entry_path.h"
#include "package/package_check.h"
#include "platform/file.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// What CreatePackage tells as it goes. Every event has a name or path, a kind from an enum and,
// for a failure of the system, its status; the reason texts are the build's words, for a caller
// that prints them, never to be compared.
class CCreateObserver {
 public:
  virtual ~CCreateObserver() = default;
  // Another edit of the package holds its writer lock; the create waits for it to end.
  virtual void Waiting(const std::string& packagePath) { (void)packagePath; }
  // The package's place is ready (its lock held, the temporary file made) and packing begins.
  // With CreateOptions::measure, `files` and `bytes` are the files the sources hold and their
  // bytes, as the plan found them (a file may change before it is read); 0 otherwise.
  virtual void Started(size_t files, uint64_t bytes) { (void)files, (void)bytes; }
  // A file was packed under `name`.
  virtual void Packed(const std::string& name, uint32_t size, uint32_t packedSize) = 0;
  // An item was left out: `kind` says why (kExcluded and kTemporaryFile fail nothing, every other
  // kind fails the create), `reason` in the build's words, and `why` the status of reading,
  // packing or writing a file that failed (ok when the rules left it out rather than a failure).
  virtual void LeftOut(const std::string& path, LeftOutKind kind, const char* reason,
                       const Status& why) = 0;
  // An item the walk passed over on purpose (a link not followed or leading where the walk must
  // not go, a FIFO, socket or device): no failure. `kind` is kLinkNotFollowed for a link passed
  // over because links are not followed; kFailure, the enum's "any other reason", for the rest,
  // which here too fails nothing.
  virtual void PassedOver(const std::string& path, LeftOutKind kind, const char* reason) = 0;
  // One of CreateOptions::excludes matched no file.
  virtual void UnusedPattern(const std::string& pattern) { (void)pattern; }
};

// How CreatePackage packs.
struct CreateOptions {
  unsigned threads = 1;                  // threads that pack files (at least one)
  int level = 0;                         // 0: zlib's default; 1 to 12: libdeflate at that level
  LinkPolicy links = LinkPolicy::kSkip;  // links below a folder source: passed over or followed
  std::vector<std::string> excludes;     // files whose entry names these match are left out, unread
  // When another edit holds the package's writer lock: wait for it, telling the observer
  // (true), or fail with kBusy (false).
  bool waitForOtherEdits = true;
  // Look at every file of the plan before packing, for CCreateObserver::Started.
  bool measure = false;
};

// Where CreatePackage stopped.
enum class CreateStep {
  kDone,           // the package is in place
  kSources,        // no source given, or one of them is the package or a folder holding it
  kPrepare,        // the temporary file beside the package could not be made, or the lock taken
  kBuild,          // planning or writing the package failed (a folder unreadable, a full disk)
  kWriteFailed,    // a file's packed bytes could not be written to the new package
  kLeftOut,        // files the sources hold were left out for a failure (told to the observer)
  kReadBack,       // the new package could not be read back (the status says why)
  kDamaged,        // the new package reads back damaged (CreateResult::check says how)
  kCountMismatch,  // the new package does not list every packed file (CreateResult::check)
  kCommit,         // moving the new package into place failed; Committed tells whether it moved
};

struct CreateResult {
  CreateStep step = CreateStep::kDone;
  size_t packed = 0;          // files packed into the new package
  uint64_t totalSize = 0;     // their bytes
  uint64_t totalPacked = 0;   // their packed bytes
  size_t failures = 0;        // items left out for a failure (LeftOut with a failing kind)
  std::string source;         // for kSources: the source refused
  NameVerdict sourceVerdict;  // for kSources: why names could not begin with it (ok: it holds
                              // the package)
  PackageCheck check;         // for kDamaged and kCountMismatch: the read back package's check
  // The new package is in place: after kDone, and after a kCommit whose only failure was
  // flushing the package's folder to the disk.
  bool committed = false;
};

// Creates the package at `packagePath` from `sources` (any number, files and folders mixed, in
// the order given; see PlanSources): a folder packs every file below it under names that begin
// with its spelling (without the leading "./" when the source is "." itself), a file is one entry
// named by its path as given. Entries come in plan order; the package is the same byte for byte
// whatever `options.threads` is, and a single folder gives the package the builder makes of it.
// Files excluded by `options.excludes` and temporary files of interrupted writes are left out
// without failing; any other item left out fails the create, and so does a name a host could
// not tell from one packed before (letter case of A-Z and the kind of separator aside), also
// across sources: a package never holds two entries a host cannot tell apart.
// Refuses (kInvalidArgument, step kSources, before anything is written) an empty `sources`, a
// source whose spelling no entry name may begin with (absolute, a drive, a "." or ".." part, see
// SourcePrefixVerdict; the verdict in `result->sourceVerdict`), and a source that is the package or
// a folder that holds it (in `result->source`). The package is
// written to a temporary file beside it through `files`, which reads the sources too, and
// replaces any package there only once it is judged whole: on every failure before the move a
// package there is unchanged. Answers ok, or the status of the step that failed
// (`result->step`): for kWriteFailed the first failed write's, for kLeftOut kInvalidArgument about
// the first item left out (each was told to `observer`), for kDamaged and kCountMismatch
// kDamaged about the package (`result->check` says more).
Status CreatePackage(const std::string& packagePath, const std::vector<std::string>& sources,
                     const CreateOptions& options, platform::FileSystem& files,
                     CCreateObserver& observer, CreateResult* result);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_CREATE_H_
