// respack add PACKAGE FILE NAME
// respack delete PACKAGE NAME...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authoring/directory_list.h"
#include "authoring/package_edit_session.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "entry_path.h"
#include "name_pattern.h"
#include "package/entry_name.h"
#include "package_contents.h"
#include "platform/platform.h"
#include "report.h"

namespace respack::tool {

namespace {

bool CheckEntryName(const std::string& name) {
  if (name.empty()) {
    ReportError("entry name", "the name is empty");
    return false;
  }
  if (name.size() > size_t(platform::kMaxPath)) {
    ReportError(PrintableName(name.substr(0, 40)) + "...",
                "the name is longer than " + std::to_string(platform::kMaxPath) + " bytes");
    return false;
  }
  return true;
}

}  // namespace

int RunAdd(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  const std::string& filePath = operands[1];
  const std::string& name = operands[2];
  if (!CheckEntryName(name)) return kExitFailure;
  // A name that extract would refuse is one no host can use either: not added.
  std::vector<std::string> parts;
  std::string nameProblem;
  if (!EntryNameToParts(name, parts, nameProblem)) {
    ReportError(PrintableName(name), "not a name an entry may have: " + nameProblem);
    return kExitFailure;
  }

  authoring::CPackageEditSession session(FileSystemOf(options));
  if (!OpenEditSession(session, packagePath, options.level, "editing")) return kExitFailure;
  std::string storedName;
  bool replaced = false;
  respack::Status status = session.AddFile(name.c_str(), filePath.c_str(), &storedName, &replaced);
  if (!status.ok()) {
    ReportError(packagePath, "cannot add " + filePath + ": " +
                                 DescribeEditFailure(status, packagePath) +
                                 "; the package is unchanged");
    return kExitFailure;
  }
  const int index = FindDesignatedEntry(session.Directory(), storedName);
  const DirectoryEntry entry = session.Directory()[size_t(index)];
  status = session.Commit();
  if (!status.ok()) {
    ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                                 (session.Committed() ? "" : "; the package is unchanged"));
    return kExitFailure;
  }
  Say(FormatSizeLine(entry.size, entry.packedSize,
                     (replaced ? "replaced " : "added ") + PrintableName(storedName)));
  return kExitSuccess;
}

int RunDelete(const std::vector<std::string>& operands) {
  return RunDelete(operands, CommandOptions());
}

int RunDelete(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  for (size_t i = 1; i < operands.size(); ++i) {
    if (!CheckEntryName(operands[i])) return kExitFailure;
  }

  authoring::CPackageEditSession session(FileSystemOf(options));
  if (!OpenEditSession(session, packagePath, 0, "editing")) return kExitFailure;
  const std::vector<DirectoryEntry> entries = session.Directory();
  // The entries to delete, one per name as the library matches names: a plain name designates the
  // entry a host would be served; a pattern, every entry it matches. Nothing is deleted unless
  // every name and pattern designates something.
  std::vector<DirectoryEntry> removed;
  std::vector<std::string> keys;
  bool allFound = true;
  for (size_t i = 1; i < operands.size(); ++i) {
    const std::string& name = operands[i];
    std::vector<size_t> matches;
    if (IsNamePattern(name)) {
      std::vector<std::string> unmatched;
      matches = ChooseEntries(entries, {name}, unmatched);
    } else if (FindDesignatedEntry(entries, name) >= 0) {
      matches.push_back(size_t(FindDesignatedEntry(entries, name)));
    }
    if (matches.empty()) {
      ReportError(packagePath, (IsNamePattern(name) ? "no entry matches '" : "no entry named '") +
                                   PrintableName(name) + "'; nothing was deleted");
      allFound = false;
    }
    for (size_t index : matches) {
      const std::string key = NormalizeEntryName(entries[index].name.c_str());
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      removed.push_back(entries[index]);
    }
  }
  if (!allFound) return kExitFailure;

  // One session for all the names: one copy, one commit.
  respack::Status status;
  for (const DirectoryEntry& entry : removed) {
    status = session.Delete(entry.name.c_str());
    if (!status.ok()) {
      ReportError(packagePath, "cannot delete '" + PrintableName(entry.name) +
                                   "': " + DescribeEditFailure(status, packagePath) +
                                   "; the package is unchanged");
      return kExitFailure;
    }
  }
  status = session.Commit();
  if (!status.ok()) {
    ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                                 (session.Committed() ? "" : "; the package is unchanged"));
    return kExitFailure;
  }
  for (const DirectoryEntry& entry : removed) {
    Say(FormatSizeLine(entry.size, entry.packedSize, "deleted " + PrintableName(entry.name)));
  }
  return kExitSuccess;
}

}  // namespace respack::tool
