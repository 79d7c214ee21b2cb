// What the folder walk of a build passes over on purpose, as opposed to what it cannot read:
// symbolic links unless the build follows them, and where it does, links that lead nowhere, to the
// package being made or to a folder that holds it; and FIFOs, sockets and devices, which hold no
// file to pack. Loops (a folder met again inside itself) are caught by CFolderItems, which knows
// the folders being walked.
#ifndef RESPACK_AUTHORING_WALK_RULES_H_
#define RESPACK_AUTHORING_WALK_RULES_H_

#include <vector>

#include "platform/platform.h"

namespace respack {

namespace authoring {

// What a build does with a symbolic link (on Windows also a junction) met in the source tree.
enum class LinkPolicy {
  kSkip,    // passes over it, whatever it leads to: nothing outside the tree gets in by accident
  kFollow,  // packs a file it leads to as that file, and walks a folder it leads to
};

// The reasons the walk gives when it passes over an item (static texts; compare by content).
extern const char kLinkNotFollowedReason[];      // a link, and links are not followed
extern const char kLinkLeadsNowhereReason[];     // a followed link that leads nowhere
extern const char kLinkToPackageReason[];        // a followed link to the package being made
extern const char kLinkToPackageFolderReason[];  // a followed link to a folder holding the package
extern const char kLinkLoopReason[];             // a followed link to a folder being walked
extern const char kFolderLoopReason[];           // a folder being walked, met again (a bind mount)
extern const char kPackageItselfReason[];        // the package being made, met in the tree
extern const char kNotRegularFileReason[];       // a FIFO, socket or device: no file to pack
// A file whose own name holds '\\': left out as a failure (not passed over), since the user meant
// it to be packed and no entry name can hold it.
extern const char kSeparatorInNameReason[];

class CWalkRules {
 public:
  explicit CWalkRules(LinkPolicy links = LinkPolicy::kSkip) : links_(links) {}

  LinkPolicy links() const { return links_; }

  // Notes the package being made at `packagePath`, which must exist by now, and the folders that
  // hold it (its own, then each one above it up to the root, as ".." leads), so that the walk
  // never packs the package into itself nor follows a link into a folder that holds it. What
  // cannot be looked at is not noted; the walk then has less to compare against.
  void GuardPackage(const char* packagePath);

  // Notes the file the package is being written to (a temporary file beside it, which becomes the
  // package at the end): the walk leaves it out without a word, since it is nobody's file yet.
  void GuardWrittenFile(const char* path) {
    writtenKnown_ = path != nullptr && platform::GetFileIdentity(path, &written_).ok();
  }
  bool IsWrittenFile(const platform::FileIdentity& item) const {
    return writtenKnown_ && item == written_;
  }

  // True when `item` is the package being made.
  bool IsPackage(const platform::FileIdentity& item) const {
    return packageKnown_ && item == package_;
  }
  // True when the folder `folder` holds the package being made, directly or further down.
  bool HoldsPackage(const platform::FileIdentity& folder) const;
  // True when the folder `folder` is the one the package being made lies in.
  bool IsPackageFolder(const platform::FileIdentity& folder) const {
    return !packageFolders_.empty() && folder == packageFolders_.front();
  }

 private:
  LinkPolicy links_;
  bool packageKnown_ = false;
  platform::FileIdentity package_;
  bool writtenKnown_ = false;
  platform::FileIdentity written_;
  std::vector<platform::FileIdentity> packageFolders_;  // its own folder first, then upwards
};

// True when `file` is `source` or lies somewhere below the folder `source`, told by the identities
// of the folders that hold `file` (the chain CWalkRules::GuardPackage notes), so that links and
// other spellings of the same file or folders count. False when `source` cannot be looked at.
// A build whose sources hold its own package would read the package it is writing.
bool LiesWithin(const char* file, const char* source);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_WALK_RULES_H_
