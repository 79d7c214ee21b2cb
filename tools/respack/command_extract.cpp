// respack extract PACKAGE [DEST]
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "entry_path.h"
#include "package_contents.h"
#include "platform/platform.h"
#include "report.h"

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
    ReportError(destination, "cannot create the destination folder");
    return kExitFailure;
  }

  size_t extracted = 0;
  size_t refused = 0;
  size_t failed = 0;
  std::string reason;
  std::vector<std::string> parts;
  std::vector<unsigned char> content;
  for (const DirectoryEntry& entry : directory.entries) {
    if (!EntryNameToParts(entry.name, parts, reason)) {
      ReportError(packagePath, "refused entry '" + entry.name + "': " + reason);
      ++refused;
      continue;
    }
    if (!InflateEntry(reader, entry, content, reason)) {
      ReportError(packagePath, "entry '" + entry.name + "' is damaged: " + reason);
      ++failed;
      continue;
    }
    std::string path = IsSeparator(destination.back()) ? destination : destination + "/";
    for (size_t i = 0; i + 1 < parts.size(); ++i) path += parts[i] + "/";
    if (parts.size() > 1 && !MakeDirectories(path.substr(0, path.size() - 1))) {
      ReportError(path, "cannot create the folder for entry '" + entry.name + "'");
      ++failed;
      continue;
    }
    path += parts.back();
    if (!WriteWholeFile(path, content)) {
      ReportError(path, "cannot write entry '" + entry.name + "'");
      ++failed;
      continue;
    }
    std::printf("%s\n", path.c_str());
    ++extracted;
  }
  if (!directory.damage.empty()) ReportError(packagePath, directory.damage);

  std::string summary = EntryCount(extracted) + " extracted into " + destination;
  if (refused > 0) summary += ", " + std::to_string(refused) + " refused";
  if (failed > 0) summary += ", " + std::to_string(failed) + " failed";
  std::printf("%s\n", summary.c_str());
  return refused == 0 && failed == 0 && directory.damage.empty() ? kExitSuccess : kExitFailure;
}
