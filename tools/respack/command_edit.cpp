// respack add [-C DIR] [--as NAME] [--level N] [-L] [--exclude PATTERN]... PACKAGE PATH...
// respack delete PACKAGE NAME...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "authoring/build_plan.h"
#include "authoring/directory_list.h"
#include "authoring/package_add.h"
#include "authoring/package_builder.h"
#include "authoring/package_delete.h"
#include "authoring/package_edit_session.h"
#include "authoring/walk_rules.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "left_out_report.h"
#include "package/entry_name.h"
#include "package/entry_path.h"
#include "package/name_pattern.h"
#include "package_contents.h"
#include "platform/platform.h"
#include "quiet_file_system.h"
#include "report.h"
#include "source_paths.h"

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

namespace {

// What the add leaves out, worded as create words it; a file the user named that cannot be read
// is said so plainly ("PATH: no such file").

}  // namespace

namespace {

// Why AddFiles failed, in the tool's words.
void ReportAddFailure(const respack::Status& status, const authoring::AddResult& result,
                      const authoring::CPackageEditSession& session,
                      const std::string& packagePath) {
  switch (result.stage) {
    case authoring::AddStage::kAdd:
      ReportError(packagePath, "cannot add " + result.failedPath + ": " +
                                   DescribeEditFailure(status, packagePath) +
                                   "; the package is unchanged");
      return;
    case authoring::AddStage::kLeftOut:
      ReportError(packagePath, "nothing was added: " + LeftOutEnding(result.failures));
      return;
    case authoring::AddStage::kCommit:
      ReportError(packagePath, DescribeEditFailure(status, packagePath, &session.OpenCheck()) +
                                   (session.Committed() ? "" : "; the package is unchanged"));
      return;
  }
}

// Each entry added or replaced, and a summary when there are several.
void ReportAdded(const std::vector<authoring::AddedEntry>& added, const std::string& packagePath) {
  uint64_t totalSize = 0;
  uint64_t totalPacked = 0;
  size_t replaced = 0;
  for (const authoring::AddedEntry& item : added) {
    Say(FormatSizeLine(item.size, item.packedSize,
                       (item.replaced ? "replaced " : "added ") + PrintableName(item.storedName)));
    totalSize += item.size;
    totalPacked += item.packedSize;
    if (item.replaced) ++replaced;
  }
  if (added.size() > 1) {
    Say(FormatSizeLine(totalSize, totalPacked,
                       FileCount(added.size()) + " into " + packagePath + ": " +
                           std::to_string(added.size() - replaced) + " added, " +
                           std::to_string(replaced) + " replaced"));
  }
}

// The checks of add's operands before the package is opened, -C DIR taken on the way: --as names
// a name an entry may have and one file, or every PATH begins names a host can look up, and the
// package is inside none of them. Reports what fails and answers the exit code, or kExitSuccess.
int CheckAddOperands(std::string& packagePath, const std::vector<std::string>& paths,
                     const CommandOptions& options) {
  const bool named = options.entryName.has_value();
  if (named) {
    if (!CheckEntryName(*options.entryName)) return kExitFailure;
    std::vector<std::string> parts;
    const NameVerdict verdict = EntryNameToParts(*options.entryName, parts);
    if (!verdict.ok()) {
      ReportError(PrintableName(*options.entryName),
                  "not a name an entry may have: " + DescribeNameProblem(verdict));
      return kExitFailure;
    }
  } else {
    // Names begin with the PATH as given, as create's do: it must be one a host can look up.
    for (const std::string& path : paths) {
      const std::string problem = SourceNameProblem(path, !options.directory.empty());
      if (!problem.empty()) {
        ReportError(path, "entry names would begin with '" + path +
                              "', which no host can look up (" + problem +
                              "); give a relative path, use -C DIR to add names relative to "
                              "DIR, or --as NAME to name one file");
        return kExitUsage;
      }
    }
  }
  if (!options.directory.empty() && !ChangeToSourceDirectory(options.directory, packagePath)) {
    return kExitFailure;
  }
  if (named) {
    if (PathKindAt(paths[0]) == platform::PathKind::kFolder) {
      ReportError(paths[0], "is a folder, not a file (--as names one file)");
      return kExitFailure;
    }
  }
  for (const std::string& path : paths) {
    if (!named && LiesInside(packagePath, path)) {
      ReportError(packagePath,
                  "the package lies inside the folder " + path + ", which would add it to itself");
      return kExitFailure;
    }
  }

  return kExitSuccess;
}

}  // namespace

int RunAdd(const std::vector<std::string>& operands, const CommandOptions& options) {
  std::string packagePath = operands[0];
  std::vector<std::string> paths;
  for (size_t i = 1; i < operands.size(); ++i) {
    paths.push_back(WithoutTrailingSeparators(operands[i]));
  }
  const int checked = CheckAddOperands(packagePath, paths, options);
  if (checked != kExitSuccess) return checked;

  CQuietFileSystem quiet(FileSystemOf(options));
  authoring::CPackageEditSession session(quiet);
  if (!OpenEditSession(session, packagePath, options.level, JobsFor(options), "editing"))
    return kExitFailure;

  authoring::CWalkRules rules(options.followLinks ? authoring::LinkPolicy::kFollow
                                                  : authoring::LinkPolicy::kSkip);
  rules.GuardPackage(packagePath.c_str());
  // Each PATH a file step of its own, or, for a folder, the steps of its walk, named as create
  // names them.
  const authoring::BuildPlan plan = authoring::PlanSources(paths, &rules, FileSystemOf(options));

  // A file the user named that cannot be read is said so plainly: "PATH: no such file".
  CLeftOutReport leftOut("");
  authoring::AddReading reading;
  reading.threads = JobsFor(options);
  reading.level = options.level;
  reading.excludes = options.excludes;
  reading.dropLeadingDot = std::find(paths.begin(), paths.end(), ".") != paths.end();
  reading.entryName = options.entryName;
  authoring::AddResult result;
  const respack::Status status =
      authoring::AddFiles(session, plan, reading, FileSystemOf(options), leftOut, &result);
  if (!status.ok()) {
    ReportAddFailure(status, result, session, packagePath);
    return kExitFailure;
  }
  if (result.added.empty()) {
    Say("no file to add; " + packagePath + " is unchanged");
    return kExitSuccess;
  }
  ReportAdded(result.added, packagePath);
  return kExitSuccess;
}

namespace {

// Why a delete failed, in the tool's words.
void ReportDeleteFailure(const respack::Status& status, const authoring::DeleteResult& result,
                         bool committed, const std::string& packagePath) {
  switch (result.step) {
    case authoring::DeleteStep::kChoose:
      for (const std::string& name : result.unmatched) {
        ReportError(packagePath, (IsNamePattern(name) ? "no entry matches '" : "no entry named '") +
                                     PrintableName(name) + "'; nothing was deleted");
      }
      return;
    case authoring::DeleteStep::kCarry:
      if (status.code() == respack::StatusCode::kDamaged) {
        ReportError(packagePath, DescribeEditFailure(status, packagePath) + "; not editing it");
      } else {
        ReportError(packagePath, "cannot copy the entries that stay: " +
                                     DescribeEditFailure(status, packagePath) +
                                     "; the package is unchanged");
      }
      return;
    case authoring::DeleteStep::kCommit:
      ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                                   (committed ? "" : "; the package is unchanged"));
      return;
  }
}

}  // namespace

int RunDelete(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  for (size_t i = 1; i < operands.size(); ++i) {
    if (!CheckEntryName(operands[i])) return kExitFailure;
  }

  CQuietFileSystem quiet(FileSystemOf(options));
  authoring::CPackageEditSession session(quiet);
  authoring::EditOptions editing;
  editing.startEmpty = true;
  editing.threads = JobsFor(options);
  if (!OpenEditSession(session, packagePath, editing, "editing")) return kExitFailure;
  authoring::DeleteResult result;
  const respack::Status status =
      authoring::DeleteEntries(session, {operands.begin() + 1, operands.end()}, &result);
  if (!status.ok()) {
    ReportDeleteFailure(status, result, session.Committed(), packagePath);
    return kExitFailure;
  }
  const std::vector<DirectoryEntry>& entries = session.OriginalDirectory();
  for (size_t i : result.removed) {
    Say(FormatSizeLine(entries[i].size, entries[i].packedSize,
                       "deleted " + PrintableName(entries[i].name)));
  }
  return kExitSuccess;
}

}  // namespace respack::tool
