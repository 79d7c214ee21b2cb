// respack extract PACKAGE [DEST [PATTERN...]]
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "entry_path.h"
#include "name_pattern.h"
#include "package_contents.h"
#include "platform/file_replacement.h"
#include "platform/platform.h"
#include "report.h"

namespace respack::tool {

namespace {

// Creates `path` and every missing folder above it. A bare root or drive is taken as existing.
bool MakeDirectories(const std::string& path) {
  bool made = true;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string prefix = path.substr(0, i);
    if (IsSeparator(prefix.back()) || prefix.back() == ':') continue;
    made = platform::MakeDirectory(prefix.c_str());
  }
  return made;
}

enum class FolderResult { kMade, kThroughLink, kFailed };

// Opens (making them where missing) the folders of an entry below the destination, each relative
// to the one before, so that no link is ever followed, not even one planted while the walk runs:
// a link where a folder should be ends the walk with kThroughLink. `path` grows by each folder
// for messages; `failure` holds the status of a failed open.
FolderResult OpenEntryFolder(const platform::Folder& destination,
                             const std::vector<std::string>& parts, platform::Folder* out,
                             std::string& path, respack::Status* failure) {
  const platform::Folder* current = &destination;
  platform::Folder next;
  platform::Folder held;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += parts[i];
    const respack::Status status = current->OpenChild(parts[i].c_str(), true, &next);
    if (!status.ok()) {
      *failure = status;
      return status.osError() == ELOOP ? FolderResult::kThroughLink : FolderResult::kFailed;
    }
    held = std::move(next);
    current = &held;
    path += "/";
  }
  if (current == &destination) {
    const respack::Status status = platform::Folder::Open(destination.Path().c_str(), out);
    if (!status.ok()) {
      *failure = status;
      return FolderResult::kFailed;
    }
  } else {
    *out = std::move(held);
  }
  return FolderResult::kMade;
}

// Writes the entry's content as the file `name` of `folder` through a file replacement: the file
// appears whole or not at all, a link in its place is replaced by the file (never written
// through), and a file already there keeps its old content until the new one is complete. The
// flush to the disk is left to the end of the extraction.
respack::Status WriteEntryFile(const platform::Folder& folder, const std::string& name,
                               const std::vector<unsigned char>& content) {
  platform::FileReplacement replacement;
  platform::FileReplacement::Options options;
  options.syncToDisk = false;
  options.removeStaleTemporaries = false;
  respack::Status status = replacement.BeginIn(folder, name.c_str(), options);
  if (status.ok() && !content.empty()) {
    status = replacement.Content().Write(content.data(), uint32_t(content.size()));
  }
  if (status.ok()) status = replacement.Commit();
  return status;
}

}  // namespace

int RunExtract(const std::vector<std::string>& operands) {
  const std::string& packagePath = operands[0];
  const std::string destination =
      WithoutTrailingSeparators(operands.size() > 1 && !operands[1].empty() ? operands[1] : ".");

  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;
  platform::Folder destinationFolder;
  respack::Status opened;
  if (MakeDirectories(destination)) {
    opened = platform::Folder::Open(destination.c_str(), &destinationFolder);
  } else {
    opened = respack::Status(respack::StatusCode::kCannotOpen, destination, errno);
  }
  if (!opened.ok()) {
    ReportError(destination, "cannot create the destination folder: " +
                                 platform::ErrorNumberText(opened.osError()));
    return kExitFailure;
  }

  const std::vector<std::string> patterns(
      operands.size() > 2 ? operands.begin() + 2 : operands.end(), operands.end());
  std::vector<std::string> unmatched;
  const std::vector<size_t> chosen = ChooseEntries(directory.entries, patterns, unmatched);

  size_t extracted = 0;
  size_t refused = 0;
  size_t failed = 0;
  std::string reason;
  std::vector<std::string> parts;
  std::vector<unsigned char> content;
  for (size_t index : chosen) {
    const DirectoryEntry& entry = directory.entries[index];
    if (!EntryNameToParts(entry.name, parts, reason)) {
      ReportError(packagePath, "refused entry '" + PrintableName(entry.name) + "': " + reason);
      ++refused;
      continue;
    }
    if (!InflateEntry(reader, entry, content, reason)) {
      ReportError(packagePath, "entry '" + PrintableName(entry.name) + "' is damaged: " + reason);
      ++failed;
      continue;
    }
    std::string path = IsSeparator(destination.back()) ? destination : destination + "/";
    platform::Folder folder;
    respack::Status failure;
    const FolderResult folders = OpenEntryFolder(destinationFolder, parts, &folder, path, &failure);
    if (folders == FolderResult::kThroughLink) {
      ReportError(path, "refused entry '" + PrintableName(entry.name) +
                            "': its folder is a symbolic link, which extract does not enter");
      ++refused;
      continue;
    }
    if (folders == FolderResult::kFailed) {
      ReportError(path, "cannot create the folder for entry '" + PrintableName(entry.name) +
                            "': " + platform::ErrorNumberText(failure.osError()));
      ++failed;
      continue;
    }
    path += parts.back();
    const respack::Status written = WriteEntryFile(folder, parts.back(), content);
    if (!written.ok()) {
      ReportError(path, "cannot write entry '" + PrintableName(entry.name) +
                            "': " + DescribeFailure(written));
      ++failed;
      continue;
    }
    Say(path);
    ++extracted;
  }
  // One flush for every file written, instead of one per file.
  if (extracted > 0) {
    const respack::Status synced = platform::SyncFileSystem(destinationFolder);
    if (!synced.ok()) {
      ReportError(destination, "the extracted files could not be flushed to the disk (" +
                                   platform::ErrorNumberText(synced.osError()) + ")");
      ++failed;
    }
  }
  for (const std::string& pattern : unmatched) {
    ReportError(packagePath, "no entry matches '" + PrintableName(pattern) + "'");
  }
  if (!directory.damage.empty()) ReportError(packagePath, directory.damage);

  std::string summary = EntryCount(extracted) + " extracted into " + destination;
  if (refused > 0) summary += ", " + std::to_string(refused) + " refused";
  if (failed > 0) summary += ", " + std::to_string(failed) + " failed";
  Say(summary);
  return refused == 0 && failed == 0 && unmatched.empty() && directory.damage.empty()
             ? kExitSuccess
             : kExitFailure;
}

}  // namespace respack::tool
