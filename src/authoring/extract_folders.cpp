/*
 * Makes an extraction's destination folder by folder, then opens each entry's folders below it,
 * one relative to the previous and created where missing. OpenEntryFolder holds the latest opened
 * folder locally and moves it out at the end, tracking in *reached how far it got.
 */
#include "authoring/extract_folders.h"

#include <cerrno>
#include <utility>

#include "package/entry_path.h"
#include "platform/platform.h"

namespace respack {

namespace authoring {

Status MakeFolders(const std::string& path) {
  Status made;
  // i stops at each separator and at the end, so "a/b/c" makes "a", then "a/b", then "a/b/c".
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string prefix = path.substr(0, i);
    // A prefix ending in a separator or ':', such as "/" or "C:", is taken as existing.
    if (IsSeparator(prefix.back()) || prefix.back() == ':') continue;
    // Each status overwrites the previous one, so the deepest folder's result is returned.
    made = platform::MakeDirectory(prefix.c_str());
  }
  return made;
}

EntryFolderResult OpenEntryFolder(const platform::Folder& destination,
                                  const std::string& destinationPath,
                                  const std::vector<std::string>& parts, platform::Folder* out,
                                  std::string* reached, Status* failure) {
  *reached = destinationPath;
  const platform::Folder* current = &destination;
  platform::Folder next;
  platform::Folder held;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    *reached += parts[i];
    const Status status = current->OpenChild(parts[i].c_str(), true, &next);
    if (!status.ok()) {
      *failure = status;
      // The platform answers ELOOP, on every system, for a link where a folder should be.
      return status.osError() == ELOOP ? EntryFolderResult::kThroughLink
                                       : EntryFolderResult::kFailed;
    }
    // The child moves into held before next is reused, and current points at held so the next open
    // is relative to it.
    held = std::move(next);
    current = &held;
    *reached += "/";
  }
  if (current == &destination) {
    // With no folder parts, the destination itself is opened again so the caller gets a folder of
    // its own.
    const Status status = platform::Folder::Open(destination.Path().c_str(), out);
    if (!status.ok()) {
      *failure = status;
      return EntryFolderResult::kFailed;
    }
  } else {
    *out = std::move(held);
  }
  return EntryFolderResult::kOpened;
}

}  // namespace authoring

}  // namespace respack
