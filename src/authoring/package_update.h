// Bringing a package in step with a folder: which entries the new package holds and in what order
// (PlanUpdate), and writing it (WriteUpdate). The files have been read and compared by then
// (CComparingPacker): an entry is kept only when it holds its file's very bytes.
#ifndef RESPACK_AUTHORING_PACKAGE_UPDATE_H_
#define RESPACK_AUTHORING_PACKAGE_UPDATE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "authoring/build_entry.h"
#include "authoring/build_plan.h"
#include "authoring/package_edit_session.h"
#include "authoring/packed_file.h"
#include "authoring/walk_rules.h"
#include "package/package_format.h"
#include "platform/platform.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// What reading a folder for an update tells as it goes.
class CFolderObserver {
 public:
  virtual ~CFolderObserver() = default;
  // A step of the walk that holds no file to pack (passed over, or left out by the walk itself);
  // `excluded` when one of the caller's patterns matches its name.
  virtual void Step(const BuildStep& step, bool excluded) = 0;
  // A file the screening or the reading left out: `entry` says why (its failure, or its reason).
  virtual void File(const std::string& path, const BuildEntry& entry) = 0;
  // One of the caller's patterns matched no file.
  virtual void UnusedPattern(const std::string& pattern) = 0;
};

// How ReadFolderForUpdate reads.
struct FolderReading {
  unsigned threads = 1;               // threads that read and compare files (at least one)
  std::vector<std::string> excludes;  // files whose entry names these match are left out, unread
  bool dropLeadingDot = false;        // names relative to the folder "." (see CScreeningPacker)
  // Files that do not keep their entries are packed from the bytes read to compare them, at
  // `level` (see EditOptions), while their packed bytes stay within `packAheadBytes`; the rest are
  // read again when the update writes them (see PackAhead).
  int level = 0;
  uint64_t packAheadBytes = 64u << 20;
};

// A file of the folder that becomes an entry of the updated package.
struct UpdateFile {
  static constexpr size_t kNoOriginal = static_cast<size_t>(-1);
  size_t step = 0;                // its step in the build plan
  std::string name;               // its entry name
  size_t original = kNoOriginal;  // the old entry of exactly that name, if any
  bool keeps = false;             // that entry holds the file's bytes: its packed bytes are copied
  uint32_t size = 0;              // the file's length when it was read and compared
  std::shared_ptr<PackedFile> packed;  // its packed bytes, when packed as it was read; null: the
                                       // update reads it again to pack it
};

// One entry of the updated package: a file of the folder, or an old entry kept without its file.
struct UpdateItem {
  bool fromFolder = true;
  size_t index = 0;  // into the files, or into the old directory
};

struct UpdatePlan {
  std::vector<UpdateItem> order;        // the entries of the new package, in directory order
  std::vector<size_t> removed;          // old entries that go, in directory order
  std::vector<size_t> keptWithoutFile;  // old entries kept though their files are gone
  size_t unchangedFiles = 0;            // files whose entries keep their packed bytes
  // Every entry keeps its packed bytes, its name and its place, and none goes: nothing to write.
  bool unchanged = false;
};

// Reads every file of `plan` (the walk of the folder), screened as a build screens it, and compares
// each with the entry of its name in `session`'s old directory (opened with startEmpty), on
// `reading.threads` threads through `files`. The files that become entries go to `*updateFiles`,
// in plan order; what is left out goes to `observer` (a caller counts the failures there). Fails,
// with the first such failure, when an old entry could not be read to be compared (the package
// cannot be read, or memory ran short); every file is still read and reported.
Status ReadFolderForUpdate(CPackageEditSession& session, const BuildPlan& plan,
                           const FolderReading& reading, platform::FileSystem& files,
                           CFolderObserver& observer, std::vector<UpdateFile>* updateFiles);

// The new package of an update: the folder's `files` in the order given (create's order); with
// `keepMissing`, an old entry whose file is gone stays, right after the entry that came before it
// in the old directory (first when none did), unless a file's name is one a host could not tell
// from its name (that file replaces it), or its file is there but was left out on purpose (its
// normalized name, NormalizeEntryName, in `leftOutKeys`: an excluded file's entry goes, as asked).
// Every other old entry without a file is removed. The
// plan is unchanged only when, besides, the old package is laid out as create lays it out
// (`oldInOrder`, CPackageEditSession::OriginalInOrder): otherwise it is rewritten so, and holds
// the very bytes a fresh create would.
UpdatePlan PlanUpdate(const std::vector<DirectoryEntry>& old, const std::vector<UpdateFile>& files,
                      bool keepMissing, bool oldInOrder,
                      const std::unordered_set<std::string>& leftOutKeys = {});

// The build plan for packing what an update packs: `plan` with the steps of the files that keep
// their entries, or were packed as they were read, left out, so that no packer reads them again.
BuildPlan ChangedFilesPlan(const BuildPlan& plan, const std::vector<UpdateFile>& files);

// How an entry came into the updated package.
enum class UpdateChange {
  kUnchanged,        // its file unchanged: its packed bytes copied from the old package
  kKeptWithoutFile,  // its file gone, kept (keepMissing): its packed bytes copied as they were
  kAdded,            // a new file, packed
  kUpdated,          // a changed file (or one whose entry was damaged), packed anew
};

// What WriteUpdate tells as it goes.
class CUpdateObserver {
 public:
  virtual ~CUpdateObserver() = default;
  // An entry went into the new package.
  virtual void Entry(UpdateChange change, const std::string& name, uint32_t size,
                     uint32_t packedSize) = 0;
};

// Where WriteUpdate stopped, for its caller's words.
enum class UpdateStep {
  kCopyKept,  // copying kept entries from the old package
  kReadFile,  // reading or packing a file (read a moment before, it failed now or changed since)
  kAddFile,   // adding a packed file to the new package
};

struct UpdateFailure {
  UpdateStep step = UpdateStep::kCopyKept;
  std::string path;    // the file, for kReadFile and kAddFile
  BuildEntry leftOut;  // for kReadFile: the entry the packer left out, with its failure or reason
};

// Writes the entries of `plan` into `session` (opened with startEmpty), in order: kept entries'
// packed bytes copied as they are, a run at a time; the other files packed from `buildPlan` on
// `threads` threads at `level` (0: zlib's default), read through `files`. Tells `observer` of each
// entry. Does not commit. On failure, `*failure` says where, and the status why; the session is
// then to be abandoned.
Status WriteUpdate(CPackageEditSession& session, const BuildPlan& buildPlan,
                   const std::vector<UpdateFile>& updateFiles, const UpdatePlan& plan,
                   unsigned threads, int level, platform::FileSystem& files,
                   CUpdateObserver& observer, UpdateFailure* failure);

// How UpdatePackage reads the folder and writes the package.
struct UpdateOptions {
  FolderReading reading;                 // threads, exclusions, names relative to "."
  LinkPolicy links = LinkPolicy::kSkip;  // whether the walk follows symbolic links
  int level = 0;                         // what changed files are packed at (see EditOptions)
  bool keepMissing = false;              // old entries whose files are gone stay (PlanUpdate)
};

// Where UpdatePackage stopped.
enum class UpdateStage {
  kReadFolder,  // the folder could not be searched (kFolderUnreadable)
  kCompare,     // an old entry could not be read to be compared (ReadFolderForUpdate)
  kLeftOut,     // files that should be packed were left out (UpdateResult::failures; the
                // status is kReadFailed about the folder)
  kCarry,       // an old entry kept without its file is damaged (AuditOriginal)
  kWrite,       // writing the new package (UpdateResult::failure says where)
  kCommit,      // the new package could not replace the old one (CPackageEditSession::Commit)
};

struct UpdateResult {
  UpdateStage stage = UpdateStage::kReadFolder;  // on failure: where the update stopped
  size_t failures = 0;            // files left out that fail the update (FailsTheBuild)
  std::vector<UpdateFile> files;  // the files of the folder that become entries, in plan order
  UpdatePlan plan;                // the new package, once the folder was read
  bool rewritten = false;         // false: the package was up to date and left alone
  UpdateFailure failure;          // for kWrite
};

// Brings the package that `session` has open as a rebuild (EditOptions::startEmpty) in step with
// `folder`, walked as create walks it (the package itself left out): every file read and compared
// (ReadFolderForUpdate), the new package planned (PlanUpdate), and, unless it is unchanged, written
// (WriteUpdate) and committed. Nothing is written when a file that should be packed was left out
// (kLeftOut, after every file was judged), or when an old entry kept without its file
// (`keepMissing`) is not sound (kCarry: the session's kDamaged about it): the package then stays
// byte for byte as it was. What the walk leaves out goes to `folderObserver`, each entry written to
// `entryObserver`. The status is that of the step in `result->stage`; on failure the session is to
// be abandoned.
// kInvalidArgument about the package, with nothing done, when `session` is not open as a rebuild.
Status UpdatePackage(CPackageEditSession& session, const std::string& folder,
                     const UpdateOptions& options, platform::FileSystem& files,
                     CFolderObserver& folderObserver, CUpdateObserver& entryObserver,
                     UpdateResult* result);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_UPDATE_H_
