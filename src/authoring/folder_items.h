// The items of one folder as the builder walks them: a folder search over "<folder>\*.*" that
// passes over "." and "..", joins each item's name to the folder with '\', and leaves out (telling
// the build's observer) what does not fit the 260-byte path buffers of the format and what is
// neither a folder nor a regular file.
#ifndef RESPACK_AUTHORING_FOLDER_ITEMS_H_
#define RESPACK_AUTHORING_FOLDER_ITEMS_H_

#include <string>

#include "authoring/package_builder.h"
#include "platform/platform.h"

namespace authoring {

class CFolderItems {
 public:
  // Starts the search of `folder`. A pattern that does not fit, or a search that cannot start, is
  // reported to `observer` and leaves the object not started.
  CFolderItems(const char* folder, CBuildObserver* observer);
  CFolderItems(const CFolderItems&) = delete;
  CFolderItems& operator=(const CFolderItems&) = delete;

  bool Started() const { return started_; }
  // The search pattern, "<folder>\*.*".
  const std::string& Pattern() const { return pattern_; }

  // Moves to the next item to pack; false when the folder has no more. A search that fails before
  // the last item ends the folder there, and that is reported to the observer.
  bool Next();
  // The current item's path, "<folder>\<name>", and whether it is a folder.
  const std::string& Path() const { return path_; }
  bool IsFolder() const { return isFolder_; }

 private:
  std::string folder_;
  std::string pattern_;
  std::string path_;
  CBuildObserver* observer_;
  platform::FolderSearch search_;
  bool started_ = false;
  bool finished_ = false;
  bool atFirst_ = false;
  bool isFolder_ = false;
};

// True when `path` fits a 260-byte path buffer with its terminator.
bool FitsPathBuffer(const std::string& path);

}  // namespace authoring

#endif  // RESPACK_AUTHORING_FOLDER_ITEMS_H_
