/*
 * Lists one folder's items through a platform folder search. The search starts in the constructor
 * and advances in Next, which skips "." and "..", and reports what it leaves out to the observer.
 * atFirst_ lets Next return the item loaded by Start before it asks for another, and finished_
 * makes sure the search closes once.
 */
#include "authoring/folder_items.h"

#include <cstring>

namespace authoring {

bool FitsPathBuffer(const std::string& path) {
  return path.size() <= size_t(platform::kMaxPath);
}

CFolderItems::CFolderItems(const char* folder, CBuildObserver* observer) : observer_(observer) {
  if (folder == nullptr) return;
  folder_ = folder;
  pattern_ = folder_ + "\\*.*";
  // A pattern that is too long leaves started_ false, so Next returns false at once.
  if (!FitsPathBuffer(pattern_)) {
    if (observer_ != nullptr) observer_->Skipped(folder, "path too long");
    return;
  }
  started_ = search_.Start(pattern_.c_str());
  if (!started_) {
    if (observer_ != nullptr) observer_->Skipped(folder, "folder cannot be searched");
    return;
  }
  atFirst_ = true;
}

bool CFolderItems::Next() {
  if (!started_ || finished_) return false;
  for (;;) {
    if (atFirst_) {
      atFirst_ = false;
    } else if (!search_.Next()) {
      // Exhausted separates a normal end from a failure, and only a failure is reported.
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
    // A FIFO, device or socket cannot be packed, and opening one could block the build forever.
    if (!isFolder_ && !search_.IsRegularFile()) {
      if (observer_ != nullptr) {
        observer_->Skipped(path_.c_str(),
                           "not a regular file (a FIFO, device, socket or broken link)");
      }
      continue;
    }
    // An item whose path is too long is reported, and the loop goes on instead of ending the
    // folder.
    if (FitsPathBuffer(path_)) return true;
    if (observer_ != nullptr) observer_->Skipped(path_.c_str(), "path too long");
  }
}

}  // namespace authoring
