// The folders an extraction writes into: the destination made with every folder above it, and each
// entry's folders below it opened one relative to the other, so that no symbolic link is followed.
#ifndef RESPACK_AUTHORING_EXTRACT_FOLDERS_H_
#define RESPACK_AUTHORING_EXTRACT_FOLDERS_H_

#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// Creates `path` and every missing folder above it. A bare root or drive is taken as existing.
// The answer is the last folder's: a folder above that cannot be made (or, as a network share's
// server, cannot be made but is there) shows again when the folders below it cannot be made.
Status MakeFolders(const std::string& path);

enum class EntryFolderResult {
  kOpened,       // `*out` is the entry's folder
  kThroughLink,  // a symbolic link (or reparse point) stands where one of its folders goes
  kFailed,       // a folder could not be made or opened
};

// Opens, making them where missing, the folders `parts` leads through below `destination` (every
// part but the last, which names the file), each relative to the one before, so that no link is
// ever followed, not even one planted while the walk runs. On success `*out` is the last folder
// (the destination opened again when there is none). Otherwise `*failure` holds the failed open's
// status, and `*reached` the path of the folder it concerns: `destinationPath` (ending in a
// separator) followed by the parts up to that folder, joined with '/'.
EntryFolderResult OpenEntryFolder(const platform::Folder& destination,
                                  const std::string& destinationPath,
                                  const std::vector<std::string>& parts, platform::Folder* out,
                                  std::string* reached, Status* failure);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_EXTRACT_FOLDERS_H_
