// The package a build makes and the folders above it, for the folder walk to keep out of.
#include "authoring/walk_rules.h"

#include <algorithm>
#include <string>

namespace respack {

namespace authoring {

const char kLinkNotFollowedReason[] = "a symbolic link (links are not followed)";
const char kLinkLeadsNowhereReason[] = "a symbolic link that leads nowhere";
const char kLinkToPackageReason[] = "a symbolic link to the package being made";
const char kLinkToPackageFolderReason[] =
    "a symbolic link to a folder that holds the package being made";
const char kLinkLoopReason[] = "a symbolic link to a folder already being walked (a loop)";
const char kFolderLoopReason[] = "a folder already being walked (a loop)";
const char kPackageItselfReason[] = "the package being made";
const char kNotRegularFileReason[] = "not a regular file (a FIFO, socket or device)";
const char kSeparatorInNameReason[] =
    "its name holds '\\', which every host reads as a separator: no entry can have it";

namespace {

// At most this many folders above the package are noted; deeper trees are not met in practice,
// and the path of ".." parts would outgrow kMaxPath first.
constexpr size_t kMostPackageFolders = 128;

}  // namespace

void CWalkRules::GuardPackage(const char* packagePath) {
  packageKnown_ = false;
  packageFolders_.clear();
  if (packagePath == nullptr) return;
  packageKnown_ = platform::GetFileIdentity(packagePath, &package_).ok();

  const std::string path = packagePath;
  const size_t separator = path.find_last_of("\\/");
  std::string folder;
  if (separator == std::string::npos) {
    folder = ".";
  } else if (separator == 0 || (separator == 2 && path[1] == ':')) {
    folder = path.substr(0, separator + 1);  // the root ("\", "C:\"), not the current folder
  } else {
    folder = path.substr(0, separator);
  }
  // "..": physical on POSIX, so the chain follows the real folders. Windows resolves ".." by the
  // spelling of the path; a link on the package's own path then adds the folders that hold the
  // link, which hold the package through it, and the walk still checks each folder it enters.
  while (packageFolders_.size() < kMostPackageFolders &&
         folder.size() <= size_t(platform::kMaxPath)) {
    platform::FileIdentity identity;
    if (!platform::GetFileIdentity(folder.c_str(), &identity).ok()) break;
    // The root is its own parent: the chain ends where ".." leads nowhere new.
    if (!packageFolders_.empty() && identity == packageFolders_.back()) break;
    packageFolders_.push_back(identity);
    folder += "\\..";
  }
}

bool CWalkRules::HoldsPackage(const platform::FileIdentity& folder) const {
  return std::find(packageFolders_.begin(), packageFolders_.end(), folder) != packageFolders_.end();
}

bool LiesWithin(const char* file, const char* source) {
  platform::FileIdentity sourceIdentity;
  if (file == nullptr || source == nullptr ||
      !platform::GetFileIdentity(source, &sourceIdentity).ok()) {
    return false;
  }
  CWalkRules holders;
  holders.GuardPackage(file);
  return holders.IsPackage(sourceIdentity) || holders.HoldsPackage(sourceIdentity);
}

}  // namespace authoring

}  // namespace respack
