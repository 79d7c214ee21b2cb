// The folder walk of a build: the items of each folder in the order the folder search reports
// them, depth first, with what the walk passes over (walk_rules.h) left out and reported. Folders
// are searched through a platform::FileSystem, so that a test can fail any step of a walk.
#ifndef RESPACK_AUTHORING_FOLDER_WALK_H_
#define RESPACK_AUTHORING_FOLDER_WALK_H_

#include <functional>
#include <string>

#include "authoring/build_observer.h"
#include "authoring/walk_rules.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace respack {

namespace authoring {

// The items of one folder of a build's walk, with what the walk passes over already left out and
// reported. A folder entered from another keeps a link to it, so that the walk knows every folder
// it is inside and never enters one of them again (a loop through a link or a second mount).
class CFolderItems {
 public:
  // Tag of the constructor that enters the current item of another search.
  struct Subfolder {};

  // Starts the search of `folder`, the top of a walk, under `rules` (null: links are not
  // followed, and no package is guarded), searching through `files`. A pattern that does not fit,
  // or a search that cannot start, is reported to `observer` and leaves the object not started.
  // `rules` and `files` must outlive the object and every subfolder entered from it.
  CFolderItems(const char* folder, CBuildObserver* observer, const CWalkRules* rules = nullptr,
               platform::FileSystem& files = platform::DefaultFileSystem());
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
  platform::FileSystem& files_;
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

// Walks the items of a search depth first, as every build does: a folder's contents as soon as it
// is met, before its later siblings. Each file's path goes to `file`; what the walk leaves out
// (paths too long, folders that cannot be searched) or passes over goes to the observer `items`
// was made with.
void WalkFiles(CFolderItems& items, const std::function<void(const std::string& path)>& file);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_FOLDER_WALK_H_
