// respack update [-j N] [-C DIR] [--level N] [-L] [--exclude PATTERN]... [--keep-missing]
//                PACKAGE FOLDER
//
// Brings a package in step with a folder without packing again what did not change. The folder is
// walked and screened exactly as create walks and screens it, so the package afterwards holds the
// entries create would make, in create's order. Every file is read once; an entry of the same name
// keeps its packed bytes only when it inflates to exactly the file's bytes (the edit session
// compares them), and the session then copies them from the old package. The rest is packed anew,
// damaged entries included. The session
// starts the new package empty (a rebuild), under the package's writer lock, and replaces the
// package through the one file replacement, or leaves it alone when nothing changed.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "authoring/package_builder.h"
#include "authoring/package_edit_session.h"
#include "authoring/package_update.h"
#include "authoring/packed_file.h"
#include "authoring/walk_rules.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "left_out_report.h"
#include "package/entry_name.h"
#include "package/entry_path.h"
#include "platform/platform.h"
#include "quiet_file_system.h"
#include "report.h"
#include "source_paths.h"

namespace respack::tool {

namespace {

// Entries kept without their files are carried as they are, so they must be sound as every edit's
// carried entries are (names, shared bytes, records the header lost count of, each inflating
// whole): update never carries damage into the new package. Reports what is not and answers false.
bool CarriesOnlySoundEntries(authoring::CPackageEditSession& session,
                             const authoring::UpdatePlan& update, bool keepMissing,
                             const std::string& packagePath) {
  if (!keepMissing) return true;
  const respack::Status status = session.AuditOriginal(update.keptWithoutFile);
  if (status.ok()) return true;
  ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                               "; --keep-missing would keep it without a file to pack it from; "
                               "not updating it");
  return false;
}

// The lines of an update as it writes: each file packed, each kept entry with -v, then the totals.
class CUpdateReport : public authoring::CUpdateObserver {
 public:
  void Entry(authoring::UpdateChange change, const std::string& name, uint32_t size,
             uint32_t packedSize) override {
    totalSize_ += size;
    totalPacked_ += packedSize;
    switch (change) {
      case authoring::UpdateChange::kUnchanged:
        if (Verbose()) Say("unchanged " + PrintableName(name));
        return;
      case authoring::UpdateChange::kAdded:
        ++added_;
        Say(FormatSizeLine(size, packedSize, "added " + PrintableName(name)));
        return;
      case authoring::UpdateChange::kUpdated:
        ++updated_;
        Say(FormatSizeLine(size, packedSize, "updated " + PrintableName(name)));
        return;
    }
  }

  void Summary(const authoring::UpdatePlan& update, size_t files,
               const std::string& packagePath) const {
    std::string summary = EntryCount(update.order.size()) + " in " + packagePath + ": " +
                          std::to_string(added_) + " added, " + std::to_string(updated_) +
                          " updated, " + std::to_string(update.unchangedFiles) + " unchanged, " +
                          std::to_string(update.removed.size()) + " removed";
    if (update.order.size() > files) {
      summary += ", " + std::to_string(update.order.size() - files) + " kept without their files";
    }
    Say(FormatSizeLine(totalSize_, totalPacked_, summary));
  }

 private:
  uint64_t totalSize_ = 0;
  uint64_t totalPacked_ = 0;
  size_t added_ = 0;
  size_t updated_ = 0;
};

// What reading the folder leaves out, worded as create words it.
class CFolderReport : public authoring::CFolderObserver, public CLeftOutReport {
 public:
  CFolderReport() : CLeftOutReport("left out: ") {}
  void Step(const authoring::BuildStep& step, bool excluded) override {
    CLeftOutReport::Step(step, excluded);
  }
  void File(const std::string& path, const authoring::BuildEntry& entry) override {
    CLeftOutReport::Entry(path, entry);
  }
  void UnusedPattern(const std::string& pattern) override {
    ReportNote("--exclude '" + PrintableName(pattern) + "' matched no file");
  }
};

// Why WriteUpdate stopped, in the tool's words.
void ReportUpdateFailure(const respack::Status& status, const authoring::UpdateFailure& failure,
                         CFolderReport& leftOut, const std::string& packagePath) {
  switch (failure.step) {
    case authoring::UpdateStep::kCopyKept:
      ReportError(packagePath, "cannot copy the entries that did not change: " +
                                   DescribeEditFailure(status, packagePath));
      break;
    case authoring::UpdateStep::kReadFile:
      // Read a moment ago, unreadable now.
      leftOut.Entry(failure.path, failure.leftOut);
      break;
    case authoring::UpdateStep::kAddFile:
      ReportError(packagePath,
                  "cannot pack " + failure.path + ": " + DescribeEditFailure(status, packagePath));
      break;
  }
  ReportError(packagePath, "the package could not be updated; it is unchanged");
}

}  // namespace

namespace {

// The checks of FOLDER, after -C DIR is taken: it can name entries, it is a folder, and the package
// is not inside it. Reports what fails and answers the exit code, or kExitSuccess to go on.
int CheckFolder(std::string& packagePath, const std::string& folder,
                const CommandOptions& options) {
  if (!options.directory.empty() && !ChangeToSourceDirectory(options.directory, packagePath)) {
    return kExitFailure;
  }
  if (!IsSourceFolder(folder)) return kExitFailure;
  if (LiesInside(packagePath, folder)) {
    ReportError(packagePath, "the package lies inside the folder it packs (" + folder +
                                 "); keep it somewhere else");
    return kExitFailure;
  }
  return kExitSuccess;
}

// Walks FOLDER as create walks it, reads and compares every file (ReadFolderForUpdate). Reports
// what fails; false when the update cannot go on.
bool ReadFolder(authoring::CPackageEditSession& session, const std::string& packagePath,
                const std::string& folder, const CommandOptions& options, CFolderReport& leftOut,
                authoring::BuildPlan& plan, std::vector<authoring::UpdateFile>& files) {
  authoring::CWalkRules rules(options.followLinks ? authoring::LinkPolicy::kFollow
                                                  : authoring::LinkPolicy::kSkip);
  rules.GuardPackage(packagePath.c_str());
  plan = authoring::PlanBuild(folder.c_str(), &rules, FileSystemOf(options));
  if (!plan.started) {
    for (const authoring::BuildStep& step : plan.steps) leftOut.Step(step, false);
    ReportError(packagePath, "the package could not be updated: " + folder +
                                 " cannot be read; the package is unchanged");
    return false;
  }
  authoring::FolderReading reading;
  reading.threads = JobsFor(options);
  reading.excludes = options.excludes;
  reading.dropLeadingDot = folder == ".";
  const respack::Status compared = authoring::ReadFolderForUpdate(
      session, plan, reading, FileSystemOf(options), leftOut, &files);
  if (!compared.ok()) {
    ReportError(packagePath, DescribeEditFailure(compared, packagePath) +
                                 "; not updating it (respack verify tells more)");
    return false;
  }
  if (leftOut.failures() > 0) {
    ReportError(packagePath, "the package could not be updated: " + FileCount(leftOut.failures()) +
                                 (leftOut.failures() == 1 ? " was" : " were") +
                                 " left out (leave files out on purpose with --exclude "
                                 "PATTERN); the package is unchanged");
    return false;
  }
  return true;
}

// Writes the new package of `update`, commits it and reports each entry and the totals.
int WriteAndCommit(authoring::CPackageEditSession& session, const authoring::BuildPlan& plan,
                   const std::vector<authoring::UpdateFile>& files,
                   const authoring::UpdatePlan& update, const CommandOptions& options,
                   CFolderReport& leftOut, const std::string& packagePath) {
  Say(FormatSizeHeading());
  CUpdateReport report;
  authoring::UpdateFailure failure;
  const respack::Status written =
      authoring::WriteUpdate(session, plan, files, update, JobsFor(options), options.level,
                             FileSystemOf(options), report, &failure);
  if (!written.ok()) {
    ReportUpdateFailure(written, failure, leftOut, packagePath);
    return kExitFailure;
  }
  if (!CommitEditSession(session, packagePath)) return kExitFailure;
  const std::vector<DirectoryEntry>& old = session.OriginalDirectory();
  for (size_t j : update.removed) {
    Say(FormatSizeLine(old[j].size, old[j].packedSize, "removed " + PrintableName(old[j].name)));
  }
  report.Summary(update, files.size(), packagePath);
  return kExitSuccess;
}

}  // namespace

int RunUpdate(const std::vector<std::string>& operands, const CommandOptions& options) {
  std::string packagePath = operands[0];
  const std::string folder = WithoutTrailingSeparators(operands[1]);
  if (!CheckSourceFolderName(folder, !options.directory.empty())) return kExitUsage;
  // Nothing to bring in step yet: the package is made as create makes it.
  platform::PathInfo packageInfo;
  if (platform::LookAtPath(packagePath.c_str(), true, &packageInfo) &&
      packageInfo.kind == platform::PathKind::kNothing) {
    return RunCreate(operands, options);
  }
  const int checked = CheckFolder(packagePath, folder, options);
  if (checked != kExitSuccess) return checked;

  CQuietFileSystem quiet(FileSystemOf(options));
  authoring::CPackageEditSession session(quiet);
  authoring::EditOptions editing;
  editing.level = options.level;
  editing.startEmpty = true;
  if (!OpenEditSession(session, packagePath, editing, "updating")) return kExitFailure;
  CFolderReport leftOut;
  authoring::BuildPlan plan;
  std::vector<authoring::UpdateFile> files;
  if (!ReadFolder(session, packagePath, folder, options, leftOut, plan, files)) {
    return kExitFailure;
  }
  const std::vector<DirectoryEntry>& old = session.OriginalDirectory();
  const authoring::UpdatePlan update =
      authoring::PlanUpdate(old, files, options.keepMissing, session.OriginalInOrder());
  if (!CarriesOnlySoundEntries(session, update, options.keepMissing, packagePath)) {
    return kExitFailure;
  }
  if (update.unchanged) {
    if (Verbose()) {
      for (const authoring::UpdateFile& file : files) Say("unchanged " + PrintableName(file.name));
    }
    Say(packagePath + ": up to date, " + EntryCount(old.size()) + "; not rewritten");
    return kExitSuccess;
  }
  return WriteAndCommit(session, plan, files, update, options, leftOut, packagePath);
}

}  // namespace respack::tool
