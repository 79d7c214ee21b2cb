// The package builder: building a package from a folder tree. A build walks the tree (CFolderItems,
// WalkFiles) into a plan of the files in the order they are packed (PlanBuild), packs each file
// (PackBuildEntry, possibly ahead of time on other threads through a CEntryPacker) and appends the
// entries to a CPackageWriter in plan order (BuildPackage); the _Tool functions are the entry
// points.
#ifndef RESPACK_AUTHORING_PACKAGE_BUILDER_H_
#define RESPACK_AUTHORING_PACKAGE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "authoring/packed_file.h"
#include "authoring/walk_rules.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "util/status.h"

namespace respack {

class CPackageManager;
class CPackageWriter;

// Told what a build packs and what it leaves out. Packed and Skipped do nothing unless overridden.
class CBuildObserver {
 public:
  virtual ~CBuildObserver() = default;
  // A file was packed under `name`.
  virtual void Packed(const char* name, uint32_t size, uint32_t packedSize) {
    (void)name, (void)size, (void)packedSize;
  }
  // A file or folder was left out, and why.
  virtual void Skipped(const char* path, const char* reason) { (void)path, (void)reason; }
  // An item the walk passed over on purpose rather than for a fault: a symbolic link that the
  // build does not follow, or one that leads nowhere or where the walk must not go (see
  // walk_rules.h), a folder already being walked, or a FIFO, socket or device, which holds no file
  // to pack. Not a failure of the build. Unless overridden it goes to Skipped, so that an
  // observer that knows only Skipped still hears of it.
  virtual void PassedOver(const char* path, const char* reason) { Skipped(path, reason); }
  // A file was left out with the system's error number `osError` (errno; 0 when the system
  // reported none), for an observer that words the system's reason itself. By default the same
  // as Skipped.
  virtual void SkippedFile(const char* path, const char* reason, int osError) {
    (void)osError;
    Skipped(path, reason);
  }
};

// Packs one disk file under the name `path`, exactly as passed. A file that cannot be read or
// compressed is left out (and reported to `observer`).
void PackPkgFile_Tool(const char* path, CPackageWriter& writer, CBuildObserver* observer = nullptr);
// Packs every file below `folder`, depth first, in the order the folder search reports them.
// Symbolic links are passed over unless `links` is kFollow (see authoring::CWalkRules).
void PackPkgDir_Tool(const char* folder, CPackageWriter& writer, CBuildObserver* observer = nullptr,
                     authoring::LinkPolicy links = authoring::LinkPolicy::kSkip);
// Builds the package at `packagePath` from everything below `sourceFolder`; entry names begin with
// `sourceFolder` as spelled here, joined with '\'. True when the package was created and finished
// (files left out are reported to `observer`, not here). A source folder that cannot be searched
// is reported to `observer` and answers kFolderUnreadable; the package is then left closed,
// holding the header of an empty package. kInvalidArgument for a null path; otherwise the status
// of the create, write or close that failed (see CPackageWriter). Writes through `system`.
// Symbolic links in the tree are passed over (reported to observer->PassedOver) unless `links` is
// kFollow; followed links never lead the walk into the package itself, a folder that holds it, or
// a folder it is already walking.
respack::Status MakePkg_Tool(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer = nullptr,
                             platform::FileSystem& system = platform::DefaultFileSystem(),
                             authoring::LinkPolicy links = authoring::LinkPolicy::kSkip);
// As PackPkgDir_Tool, and appends one tree record per item with `parentIndex` as its parent. Items
// passed over get no record.
void PackPkgDirTree_Tool(const char* folder, CPackageWriter& writer, CPackageManager& manager,
                         int32_t parentIndex, CBuildObserver* observer = nullptr,
                         authoring::LinkPolicy links = authoring::LinkPolicy::kSkip);
// As MakePkg_Tool, and rebuilds the manager's tree list from the source folder: the root record
// "<sourceFolder>\*.*" with parent -1, then one record per item in walk order (pre-order), each
// with the position of its folder's record as parent. The list is left as it was when the package
// cannot be created or the source folder cannot be searched. Answers, and treats links, as
// MakePkg_Tool.
respack::Status MakePkgTree_Tool(const char* packagePath, const char* sourceFolder,
                                 CPackageManager& manager, CBuildObserver* observer = nullptr,
                                 authoring::LinkPolicy links = authoring::LinkPolicy::kSkip);

namespace authoring {

// The reasons a build gives for a packed file that does not go into the package (static texts;
// compare by content).
extern const char kPackageLimitReason[];  // the package would pass its 2 GiB limit
extern const char kCannotWriteReason[];   // its bytes could not be written (full disk, size limit)

// A file of a build, packed or left out.
struct BuildEntry {
  std::string name;                     // the file's path as the walk spelled it: the entry's name
  const char* leftOutReason = nullptr;  // why it is left out (a static text); nullptr when packed
  PackedFile packed;                    // the packed bytes when not left out
};

// Reads the file at `path` whole and compresses it with one zlib `compress` call at the default
// level, or with `compressor` when one is given (see PackFile). A path that cannot be an entry
// name is not even read. Shares no state with anything but `compressor`, so builds may run it for
// several files at once on threads of their own, each with a compressor of its own.
BuildEntry PackBuildEntry(const std::string& path, CEntryCompressor* compressor = nullptr);

// Appends a packed entry to `writer` under its name and tells `observer` (may be null) that it was
// packed; an entry left out, or whose bytes cannot be written, is only reported (with
// kPackageLimitReason when the package would pass 2 GiB with it, kCannotWriteReason otherwise).
// Packing a file with PackBuildEntry and handing it here is exactly what PackPkgFile_Tool does.
void AppendBuildEntry(const BuildEntry& entry, CPackageWriter& writer, CBuildObserver* observer);

// The items of one folder of a build's walk, with what the walk passes over already left out and
// reported. A folder entered from another keeps a link to it, so that the walk knows every folder
// it is inside and never enters one of them again (a loop through a link or a second mount).
class CFolderItems {
 public:
  // Tag of the constructor that enters the current item of another search.
  struct Subfolder {};

  // Starts the search of `folder`, the top of a walk, under `rules` (null: links are not
  // followed, and no package is guarded). A pattern that does not fit, or a search that cannot
  // start, is reported to `observer` and leaves the object not started. `rules` must outlive the
  // object and every subfolder entered from it.
  CFolderItems(const char* folder, CBuildObserver* observer, const CWalkRules* rules = nullptr);
  // Starts the search of `parent`'s current item, which must be a folder (IsFolder), under the
  // same observer and rules. `parent` must outlive this object and not move on meanwhile.
  CFolderItems(const CFolderItems& parent, Subfolder);
  CFolderItems(const CFolderItems&) = delete;
  CFolderItems& operator=(const CFolderItems&) = delete;

  bool Started() const { return started_; }
  // The search pattern, "<folder>\*.*".
  const std::string& Pattern() const { return pattern_; }

  // Moves to the next item to pack or folder to enter; false when the folder has no more. A
  // search that fails before the last item ends the folder there, and that is reported to the
  // observer. Items the walk leaves out (paths too long) go to observer->Skipped; those it passes
  // over on purpose (links as the rules say, the package being made, a folder the walk is already
  // inside, FIFOs, sockets and devices) go to observer->PassedOver.
  bool Next();
  // The current item's path, "<folder>\<name>", and whether it is a folder.
  const std::string& Path() const { return path_; }
  bool IsFolder() const { return isFolder_; }

 private:
  // Starts the search of folder_; the constructors' common part.
  void Start();
  // Whether the walk is inside a folder of this identity already: this one or one above it.
  bool Inside(const platform::FileIdentity& folder) const;
  // The reason to pass over the current item, or null to take it. Notes the identity of a folder
  // to be entered.
  const char* ReasonToPassOver(bool isLink);
  void PassOver(const char* reason);

  std::string folder_;
  std::string pattern_;
  std::string path_;
  CBuildObserver* observer_;
  const CWalkRules* rules_;
  const CFolderItems* parent_ = nullptr;  // the folder this one was entered from
  bool identityKnown_ = false;            // whether identity_ holds this folder's identity
  platform::FileIdentity identity_;
  bool itemIdentityKnown_ = false;  // the same for the current item, when it is a folder
  platform::FileIdentity itemIdentity_;
  platform::FolderSearch search_;
  bool started_ = false;
  bool finished_ = false;
  bool atFirst_ = false;
  bool isFolder_ = false;
};

// True when `path` fits a 260-byte path buffer with its terminator.
bool FitsPathBuffer(const std::string& path);

// One step of a plan: a file to pack, or something the walk leaves out.
struct BuildStep {
  std::string path;           // the file's path, which is its entry name; or what is left out
  std::string leftOutReason;  // empty for a file to pack; otherwise why `path` is left out
  bool passedOver = false;    // left out on purpose (CBuildObserver::PassedOver), not for a fault
  bool IsFile() const { return leftOutReason.empty(); }
};

struct BuildPlan {
  // False when the source folder cannot be searched; the steps then hold that one report.
  bool started = false;
  std::vector<BuildStep> steps;  // in walk order
};

// Walks the items of a search depth first, as every build does: a folder's contents as soon as it
// is met, before its later siblings. Each file's path goes to `file`; what the walk leaves out
// (paths too long, folders that cannot be searched) or passes over goes to the observer `items`
// was made with.
void WalkFiles(CFolderItems& items, const std::function<void(const std::string& path)>& file);

// The plan for building from everything below `sourceFolder`, whose spelling begins every name.
// Lists the folders only; no file is opened. Links are treated as `rules` says (null: passed over).
BuildPlan PlanBuild(const char* sourceFolder, const CWalkRules* rules = nullptr);

// Supplies the packed files of a plan to BuildPackage. Each entry it hands over must be what
// PackBuildEntry gives for the step's path; when and where it was packed is the packer's affair.
class CEntryPacker {
 public:
  virtual ~CEntryPacker() = default;
  // Called once, before the first Take, with the plan being built. The plan stays valid until End.
  virtual void Begin(const BuildPlan& plan) = 0;
  // The packed entry of the file at `plan.steps[index]`. Called once per file step, in plan order.
  virtual BuildEntry Take(size_t index) = 0;
  // Called once after Begin when the build is over, also when it ends early; no Take follows.
  virtual void End() = 0;
};

// Packs each file when it is taken, on the calling thread: the plain builder.
class CSerialEntryPacker : public CEntryPacker {
 public:
  void Begin(const BuildPlan& plan) override { plan_ = &plan; }
  BuildEntry Take(size_t index) override { return PackBuildEntry(plan_->steps[index].path); }
  void End() override { plan_ = nullptr; }

 private:
  const BuildPlan* plan_ = nullptr;
};

// Builds the package at `packagePath` from everything below `sourceFolder` as MakePkg_Tool does
// (same result, same reports to `observer` in walk order), taking the packed bytes of each file
// from `packer`. MakePkg_Tool is this function with a CSerialEntryPacker.
// With `into`, the package is written into that file (empty, lent by a caller that replaces the
// package itself once it judged the build), and `packagePath` only names the package the walk
// must not pack; nothing at `packagePath` is touched.
respack::Status BuildPackage(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer, CEntryPacker& packer,
                             platform::FileSystem& system = platform::DefaultFileSystem(),
                             LinkPolicy links = LinkPolicy::kSkip, platform::File* into = nullptr);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_BUILDER_H_
