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

// ", N kept without their files" for N entries kept so; nothing for none.
std::string KeptWithoutFiles(size_t kept) {
  if (kept == 0) return std::string();
  return ", " + std::to_string(kept) +
         (kept == 1 ? " kept without its file" : " kept without their files");
}

// The lines of an update as it writes: each file packed, each kept entry with -v, then the totals.
class CUpdateReport : public authoring::CUpdateObserver {
 public:
  void Entry(authoring::UpdateChange change, const std::string& name, uint32_t size,
             uint32_t packedSize) override {
    Heading();
    totalSize_ += size;
    totalPacked_ += packedSize;
    switch (change) {
      case authoring::UpdateChange::kUnchanged:
        if (Verbose()) Say("unchanged " + PrintableName(name));
        return;
      case authoring::UpdateChange::kKeptWithoutFile:
        if (Verbose()) Say("kept without its file " + PrintableName(name));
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

  // The column heading, once, before the first line of sizes.
  void Heading() {
    if (headed_) return;
    Say(FormatSizeHeading());
    headed_ = true;
  }

  void Summary(const authoring::UpdatePlan& update, const std::string& packagePath) {
    Heading();
    std::string summary = EntryCount(update.order.size()) + " in " + packagePath + ": " +
                          std::to_string(added_) + " added, " + std::to_string(updated_) +
                          " updated, " + std::to_string(update.unchangedFiles) + " unchanged, " +
                          std::to_string(update.removed.size()) + " removed";
    summary += KeptWithoutFiles(update.keptWithoutFile.size());
    Say(FormatSizeLine(totalSize_, totalPacked_, summary));
  }

 private:
  uint64_t totalSize_ = 0;
  uint64_t totalPacked_ = 0;
  size_t added_ = 0;
  size_t updated_ = 0;
  bool headed_ = false;
};

// Why UpdatePackage stopped, in the tool's words.
void ReportUpdateFailure(const respack::Status& status, const authoring::UpdateResult& result,
                         bool committed, CLeftOutReport& leftOut, const std::string& folder,
                         const std::string& packagePath) {
  switch (result.stage) {
    case authoring::UpdateStage::kReadFolder:
      ReportError(packagePath, "the package could not be updated: " + folder +
                                   " cannot be read; the package is unchanged");
      return;
    case authoring::UpdateStage::kCompare:
      ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                                   "; not updating it (respack verify tells more)");
      return;
    case authoring::UpdateStage::kLeftOut:
      ReportError(packagePath,
                  "the package could not be updated: " + LeftOutEnding(result.failures));
      return;
    case authoring::UpdateStage::kCarry:
      ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                                   "; --keep-missing would keep it without a file to pack it from; "
                                   "not updating it");
      return;
    case authoring::UpdateStage::kWrite:
      break;
    case authoring::UpdateStage::kCommit:
      ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                                   (committed ? "" : "; the package is unchanged"));
      return;
  }
  const authoring::UpdateFailure& failure = result.failure;
  switch (failure.step) {
    case authoring::UpdateStep::kCopyKept:
      ReportError(packagePath, "cannot copy the entries that did not change: " +
                                   DescribeEditFailure(status, packagePath));
      break;
    case authoring::UpdateStep::kReadFile:
      // Read a moment ago, unreadable now.
      leftOut.File(failure.path, failure.leftOut);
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

// What an update that did its work says: each entry removed, then the totals; or, when the
// package was up to date, that it was left alone.
void ReportUpdated(const authoring::UpdateResult& result, CUpdateReport& report,
                   const std::vector<DirectoryEntry>& old, const std::string& packagePath) {
  if (!result.rewritten) {
    if (Verbose()) {
      for (const authoring::UpdateFile& file : result.files) {
        Say("unchanged " + PrintableName(file.name));
      }
      for (size_t j : result.plan.keptWithoutFile) {
        Say("kept without its file " + PrintableName(old[j].name));
      }
    }
    Say(packagePath + ": up to date, " + EntryCount(old.size()) +
        KeptWithoutFiles(result.plan.keptWithoutFile.size()) + "; not rewritten");
    return;
  }
  for (size_t j : result.plan.removed) {
    Say(FormatSizeLine(old[j].size, old[j].packedSize, "removed " + PrintableName(old[j].name)));
  }
  report.Summary(result.plan, packagePath);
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
  CLeftOutReport leftOut("left out: ");
  CUpdateReport report;
  authoring::UpdateOptions updating;
  updating.reading.threads = JobsFor(options);
  updating.reading.excludes = options.excludes;
  updating.reading.dropLeadingDot = folder == ".";
  updating.links =
      options.followLinks ? authoring::LinkPolicy::kFollow : authoring::LinkPolicy::kSkip;
  updating.level = options.level;
  updating.keepMissing = options.keepMissing;
  authoring::UpdateResult result;
  const respack::Status status = authoring::UpdatePackage(
      session, folder, updating, FileSystemOf(options), leftOut, report, &result);
  if (!status.ok()) {
    ReportUpdateFailure(status, result, session.Committed(), leftOut, folder, packagePath);
    return kExitFailure;
  }
  ReportUpdated(result, report, session.OriginalDirectory(), packagePath);
  return kExitSuccess;
}

}  // namespace respack::tool
