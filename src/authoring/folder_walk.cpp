// The folder walk of a build.
#include "authoring/folder_walk.h"

#include <cstring>

namespace respack {

namespace authoring {

namespace {
// What ReasonToPassOver answers for the file the package is being written to: left out, unreported.
const char kWrittenFileMarker[] = "the file the package is being written to";
}  // namespace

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

CFolderItems::CFolderItems(const char* folder, CBuildObserver* observer, const CWalkRules* rules,
                           platform::FileSystem& files)
    : observer_(observer), rules_(rules != nullptr ? rules : &DefaultWalkRules()), files_(files) {
  if (folder == nullptr) return;
  folder_ = folder;
  identityKnown_ = platform::GetFileIdentity(folder, &identity_).ok();
  Start();
}

CFolderItems::CFolderItems(const CFolderItems& parent, Subfolder)
    : folder_(parent.path_),
      observer_(parent.observer_),
      rules_(parent.rules_),
      files_(parent.files_),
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
  started_ = files_.StartSearch(search_, pattern_.c_str());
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
    } else if (!files_.NextItem(search_)) {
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
    // A name holding '\\' (a POSIX file system allows it) cannot be an entry: every host reads the
    // '\\' as a separator, and the system would be asked for another file.
    if (std::strchr(name, '\\') != nullptr) {
      if (observer_ != nullptr) observer_->Skipped(path_.c_str(), kSeparatorInNameReason);
      continue;
    }
    if (FitsPathBuffer(path_)) return true;
    if (observer_ != nullptr) observer_->Skipped(path_.c_str(), "path too long");
  }
}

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

}  // namespace authoring

}  // namespace respack
