// respack extract PACKAGE [DEST [PATTERN...]]
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "entry_path.h"
#include "name_pattern.h"
#include "package_contents.h"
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

// Creates the folders of an entry below the destination, `path` ("DEST/") growing by each one
// ("DEST/a/b/"). No folder is entered through a symbolic link, since a link could lead outside the
// destination: that ends the walk with kThroughLink, `path` then naming the link.
FolderResult MakeEntryFolders(std::string& path, const std::vector<std::string>& parts) {
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += parts[i];
    if (platform::IsSymbolicLink(path.c_str())) return FolderResult::kThroughLink;
    if (!platform::MakeDirectory(path.c_str())) return FolderResult::kFailed;
    path += "/";
  }
  return FolderResult::kMade;
}

bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& content) {
  std::FILE* file = platform::OpenStdioFile(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = content.empty() || std::fwrite(content.data(), content.size(), 1, file) == 1;
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace

int RunExtract(const std::vector<std::string>& operands) {
  const std::string& packagePath = operands[0];
  const std::string destination =
      WithoutTrailingSeparators(operands.size() > 1 && !operands[1].empty() ? operands[1] : ".");

  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;
  if (!MakeDirectories(destination)) {
    ReportError(destination, "cannot create the destination folder: " + platform::LastErrorText());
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
    const FolderResult folders = MakeEntryFolders(path, parts);
    if (folders == FolderResult::kThroughLink) {
      ReportError(path, "refused entry '" + PrintableName(entry.name) +
                            "': its folder is a symbolic link, which extract does not enter");
      ++refused;
      continue;
    }
    if (folders == FolderResult::kFailed) {
      ReportError(path, "cannot create the folder for entry '" + PrintableName(entry.name) +
                            "': " + platform::LastErrorText());
      ++failed;
      continue;
    }
    path += parts.back();
    // A link already at the path is never written through: it is removed and a file takes its
    // place, so the write cannot land wherever the link leads.
    if (platform::IsSymbolicLink(path.c_str()) && !platform::RemoveSymbolicLink(path.c_str())) {
      ReportError(path, "refused entry '" + PrintableName(entry.name) +
                            "': a symbolic link is in its place and cannot be removed");
      ++refused;
      continue;
    }
    if (!WriteWholeFile(path, content)) {
      ReportError(path, "cannot write entry '" + PrintableName(entry.name) +
                            "': " + platform::LastErrorText());
      ++failed;
      continue;
    }
    Say(path);
    ++extracted;
  }
  for (const std::string& pattern : unmatched) {
    ReportError(packagePath, "no entry matches '" + pattern + "'");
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
