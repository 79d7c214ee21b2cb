// The package builder: the folder walk, the build plan, packing and appending each file, and the
// _Tool entry points.
#include "authoring/package_builder.h"

#include <cstring>

#include "authoring/directory_list.h"
#include "authoring/package_writer.h"
#include "authoring/tree_records.h"
#include "manager/package_manager.h"

namespace respack {

namespace authoring {

namespace {
// What ReasonToPassOver answers for the file the package is being written to: left out, unreported.
const char kWrittenFileMarker[] = "the file the package is being written to";
}  // namespace

const char kPackageLimitReason[] =
    "does not fit: the package would pass its limit of 2 GiB (data and directory)";
const char kCannotWriteReason[] = "cannot be written to the package";

bool FitsPathBuffer(const std::string& path) {
  return path.size() <= size_t(platform::kMaxPath);
}

namespace {

// The rules of a walk given none: links are passed over, no package is guarded.
const CWalkRules& DefaultWalkRules() {
  static const CWalkRules rules;
  return rules;
}

}  // namespace

CFolderItems::CFolderItems(const char* folder, CBuildObserver* observer, const CWalkRules* rules)
    : observer_(observer), rules_(rules != nullptr ? rules : &DefaultWalkRules()) {
  if (folder == nullptr) return;
  folder_ = folder;
  identityKnown_ = platform::GetFileIdentity(folder, &identity_).ok();
  Start();
}

CFolderItems::CFolderItems(const CFolderItems& parent, Subfolder)
    : folder_(parent.path_),
      observer_(parent.observer_),
      rules_(parent.rules_),
      parent_(&parent),
      identityKnown_(parent.itemIdentityKnown_),
      identity_(parent.itemIdentity_) {
  Start();
}

void CFolderItems::Start() {
  pattern_ = folder_ + "\\*.*";
  if (!FitsPathBuffer(pattern_)) {
    if (observer_ != nullptr) observer_->Skipped(folder_.c_str(), "path too long");
    return;
  }
  started_ = search_.Start(pattern_.c_str());
  if (!started_) {
    if (observer_ != nullptr) observer_->Skipped(folder_.c_str(), "folder cannot be searched");
    return;
  }
  atFirst_ = true;
}

bool CFolderItems::Inside(const platform::FileIdentity& folder) const {
  for (const CFolderItems* at = this; at != nullptr; at = at->parent_) {
    if (at->identityKnown_ && at->identity_ == folder) return true;
  }
  return false;
}

void CFolderItems::PassOver(const char* reason) {
  if (observer_ != nullptr) observer_->PassedOver(path_.c_str(), reason);
}

const char* CFolderItems::ReasonToPassOver(bool isLink) {
  itemIdentityKnown_ = false;
  if (isLink && rules_->links() == LinkPolicy::kSkip) return kLinkNotFollowedReason;
  platform::FileIdentity identity;
  if (isLink) {
    // A followed link is looked at through its target: where it leads decides.
    if (!platform::GetFileIdentity(path_.c_str(), &identity).ok()) return kLinkLeadsNowhereReason;
    if (!isFolder_) return rules_->IsPackage(identity) ? kLinkToPackageReason : nullptr;
    if (rules_->HoldsPackage(identity)) return kLinkToPackageFolderReason;
    if (Inside(identity)) return kLinkLoopReason;
  } else if (isFolder_) {
    // One look per folder: it keeps a second mount of a folder inside itself from looping too.
    if (!platform::GetFileIdentity(path_.c_str(), &identity).ok()) return nullptr;
    if (Inside(identity)) return kFolderLoopReason;
  } else {
    // Only a file of the package's own folder can be the package (or the file it is being written
    // to); elsewhere no look is needed.
    if (!identityKnown_ || !rules_->IsPackageFolder(identity_)) return nullptr;
    if (!platform::GetFileIdentity(path_.c_str(), &identity).ok()) return nullptr;
    if (rules_->IsWrittenFile(identity)) return kWrittenFileMarker;
    return rules_->IsPackage(identity) ? kPackageItselfReason : nullptr;
  }
  itemIdentityKnown_ = true;
  itemIdentity_ = identity;
  return nullptr;
}

bool CFolderItems::Next() {
  if (!started_ || finished_) return false;
  for (;;) {
    if (atFirst_) {
      atFirst_ = false;
    } else if (!search_.Next()) {
      if (!search_.Exhausted() && observer_ != nullptr) {
        observer_->Skipped(folder_.c_str(), "folder search failed; the rest of it is left out");
      }
      search_.Close();
      finished_ = true;
      return false;
    }
    const char* name = search_.Name();
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    path_ = folder_ + "\\" + name;
    isFolder_ = search_.IsDirectory();
    if (const char* reason = ReasonToPassOver(search_.IsSymbolicLink())) {
      if (reason != kWrittenFileMarker) PassOver(reason);
      continue;
    }
    // A FIFO, device or socket holds no file to pack, and opening one could block the build
    // forever: it is passed over, as a link is.
    if (!isFolder_ && !search_.IsRegularFile()) {
      PassOver(kNotRegularFileReason);
      continue;
    }
    if (FitsPathBuffer(path_)) return true;
    if (observer_ != nullptr) observer_->Skipped(path_.c_str(), "path too long");
  }
}

BuildEntry PackBuildEntry(const std::string& path, CEntryCompressor* compressor) {
  BuildEntry entry;
  entry.name = path;
  // The entry is named by the path, so a path the directory cannot hold is not even read.
  if (!IsStorableName(path.c_str())) {
    entry.leftOutReason = "name too long";
    return entry;
  }
  const PackFileResult result = PackFile(path.c_str(), entry.packed, compressor);
  if (result != PackFileResult::kPacked) entry.leftOutReason = DescribePackFileResult(result);
  return entry;
}

void AppendBuildEntry(const BuildEntry& entry, CPackageWriter& writer, CBuildObserver* observer) {
  const char* name = entry.name.c_str();
  if (entry.leftOutReason != nullptr) {
    if (observer != nullptr) observer->SkippedFile(name, entry.leftOutReason, entry.packed.osError);
    return;
  }
  const PackedFile& packed = entry.packed;
  const respack::Status added =
      writer.AddEntry(name, packed.bytes.get(), packed.size, packed.packedSize, 0);
  if (!added.ok()) {
    if (observer != nullptr) {
      observer->Skipped(name, added.code() == respack::StatusCode::kTooLarge ? kPackageLimitReason
                                                                             : kCannotWriteReason);
    }
    return;
  }
  if (observer != nullptr) observer->Packed(name, packed.size, packed.packedSize);
}

namespace {

// Turns what a walk leaves out into steps of the plan, at the place the walk met them.
class CPlanRecorder : public CBuildObserver {
 public:
  explicit CPlanRecorder(BuildPlan& plan) : plan_(plan) {}
  void Skipped(const char* path, const char* reason) override {
    plan_.steps.push_back(BuildStep{path, reason, false});
  }
  void PassedOver(const char* path, const char* reason) override {
    plan_.steps.push_back(BuildStep{path, reason, true});
  }

 private:
  BuildPlan& plan_;
};

// Ends the packer's part in a build however the build ends.
class CPackerSession {
 public:
  CPackerSession(CEntryPacker& packer, const BuildPlan& plan) : packer_(packer) {
    packer_.Begin(plan);
  }
  ~CPackerSession() { packer_.End(); }
  CPackerSession(const CPackerSession&) = delete;
  CPackerSession& operator=(const CPackerSession&) = delete;

 private:
  CEntryPacker& packer_;
};

// Tells `observer` (may be null) of a step that is no file to pack, as the walk told the plan.
void ReportLeftOut(const BuildStep& step, CBuildObserver* observer) {
  if (observer == nullptr) return;
  if (step.passedOver) {
    observer->PassedOver(step.path.c_str(), step.leftOutReason.c_str());
  } else {
    observer->Skipped(step.path.c_str(), step.leftOutReason.c_str());
  }
}

}  // namespace

void WalkFiles(CFolderItems& items, const std::function<void(const std::string& path)>& file) {
  while (items.Next()) {
    if (items.IsFolder()) {
      CFolderItems inner(items, CFolderItems::Subfolder{});
      WalkFiles(inner, file);
    } else {
      file(items.Path());
    }
  }
}

BuildPlan PlanBuild(const char* sourceFolder, const CWalkRules* rules) {
  BuildPlan plan;
  CPlanRecorder recorder(plan);
  CFolderItems items(sourceFolder, &recorder, rules);
  plan.started = items.Started();
  WalkFiles(items, [&plan](const std::string& path) { plan.steps.push_back(BuildStep{path, {}}); });
  return plan;
}

respack::Status BuildPackage(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer, CEntryPacker& packer,
                             platform::FileSystem& system, LinkPolicy links, platform::File* into) {
  if (packagePath == nullptr || sourceFolder == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  CPackageWriter writer(system);
  respack::Status created = into != nullptr ? writer.Create(*into) : writer.Create(packagePath);
  if (!created.ok()) return created;
  CWalkRules rules(links);
  rules.GuardPackage(packagePath);
  rules.GuardWrittenFile(writer.OutputPath());
  const BuildPlan plan = PlanBuild(sourceFolder, &rules);
  if (!plan.started) {
    // The package is finished as Create began it: the header of an empty package.
    for (const BuildStep& step : plan.steps) ReportLeftOut(step, observer);
    const respack::Status finished = writer.Finish();
    return finished.ok() ? respack::Status(respack::StatusCode::kFolderUnreadable, sourceFolder)
                         : finished;
  }
  {
    CPackerSession session(packer, plan);
    for (size_t i = 0; i < plan.steps.size(); ++i) {
      const BuildStep& step = plan.steps[i];
      if (step.IsFile()) {
        AppendBuildEntry(packer.Take(i), writer, observer);
      } else {
        ReportLeftOut(step, observer);
      }
    }
  }
  return writer.Finish();
}

}  // namespace authoring

void PackPkgFile_Tool(const char* path, CPackageWriter& writer, CBuildObserver* observer) {
  if (path == nullptr) return;
  authoring::AppendBuildEntry(authoring::PackBuildEntry(path), writer, observer);
}

void PackPkgDir_Tool(const char* folder, CPackageWriter& writer, CBuildObserver* observer,
                     authoring::LinkPolicy links) {
  const authoring::CWalkRules rules(links);
  authoring::CFolderItems items(folder, observer, &rules);
  authoring::WalkFiles(items, [&writer, observer](const std::string& path) {
    PackPkgFile_Tool(path.c_str(), writer, observer);
  });
}

respack::Status MakePkg_Tool(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer, platform::FileSystem& system,
                             authoring::LinkPolicy links) {
  authoring::CSerialEntryPacker packer;
  return authoring::BuildPackage(packagePath, sourceFolder, observer, packer, system, links);
}

namespace {

// Appends one record per item before packing or walking it, so the list is the tree in pre-order
// and a folder's record position is the parent index of its items.
void PackTreeItems(authoring::CFolderItems& items, CPackageWriter& writer, CPackageManager& manager,
                   int32_t parentIndex, CBuildObserver* observer) {
  while (items.Next()) {
    const int32_t position =
        authoring::AppendTreeRecord(manager.Tree(), items.Path().c_str(), parentIndex);
    if (items.IsFolder()) {
      authoring::CFolderItems inner(items, authoring::CFolderItems::Subfolder{});
      PackTreeItems(inner, writer, manager, position, observer);
    } else {
      PackPkgFile_Tool(items.Path().c_str(), writer, observer);
    }
  }
}

}  // namespace

void PackPkgDirTree_Tool(const char* folder, CPackageWriter& writer, CPackageManager& manager,
                         int32_t parentIndex, CBuildObserver* observer,
                         authoring::LinkPolicy links) {
  const authoring::CWalkRules rules(links);
  authoring::CFolderItems items(folder, observer, &rules);
  PackTreeItems(items, writer, manager, parentIndex, observer);
}

respack::Status MakePkgTree_Tool(const char* packagePath, const char* sourceFolder,
                                 CPackageManager& manager, CBuildObserver* observer,
                                 authoring::LinkPolicy links) {
  if (packagePath == nullptr || sourceFolder == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  CPackageWriter writer;
  respack::Status created = writer.Create(packagePath);
  if (!created.ok()) return created;
  authoring::CWalkRules rules(links);
  rules.GuardPackage(packagePath);
  rules.GuardWrittenFile(writer.OutputPath());
  authoring::CFolderItems items(sourceFolder, observer, &rules);
  // The tree list is left as it was, and the package is finished as an empty one.
  if (!items.Started()) {
    const respack::Status finished = writer.Finish();
    return finished.ok() ? respack::Status(respack::StatusCode::kFolderUnreadable, sourceFolder)
                         : finished;
  }
  authoring::RestartTree(manager.Tree(), items.Pattern().c_str());
  PackTreeItems(items, writer, manager, 0, observer);
  return writer.Finish();
}

}  // namespace respack
