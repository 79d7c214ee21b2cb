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
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "authoring/comparing_packer.h"
#include "authoring/package_builder.h"
#include "authoring/package_edit_session.h"
#include "authoring/packed_file.h"
#include "authoring/parallel_entry_packer.h"
#include "authoring/screening_packer.h"
#include "authoring/walk_rules.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "entry_path.h"
#include "left_out_report.h"
#include "package/entry_name.h"
#include "platform/platform.h"
#include "quiet_file_system.h"
#include "report.h"
#include "source_paths.h"

namespace respack::tool {

namespace {

// A file of the folder that becomes an entry.
struct FolderFile {
  size_t step = 0;      // its plan step
  std::string name;     // its entry name
  size_t original = 0;  // the old entry of that name, or kNone
  bool keeps = false;   // the old entry holds its content: its packed bytes are kept
  static constexpr size_t kNone = static_cast<size_t>(-1);
};

// One entry of the new package, in order: a file of the folder, or an old entry kept though its
// file is gone (--keep-missing).
struct NewEntry {
  bool fromFolder = true;
  size_t index = 0;  // into the folder's files, or into the old directory
};

}  // namespace

int RunUpdate(const std::vector<std::string>& operands, const CommandOptions& options) {
  std::string packagePath = operands[0];
  const std::string folder = WithoutTrailingSeparators(operands[1]);
  const std::string problem = SourceNameProblem(folder, !options.directory.empty());
  if (!problem.empty()) {
    ReportError(folder, "entry names would begin with '" + folder +
                            "', which no host can look up (" + problem +
                            "); give a relative folder, or use -C DIR to pack names relative "
                            "to DIR");
    return kExitUsage;
  }
  // Nothing to bring in step yet: the package is made as create makes it.
  platform::PathInfo packageInfo;
  if (platform::LookAtPath(packagePath.c_str(), true, &packageInfo) &&
      packageInfo.kind == platform::PathKind::kNothing) {
    return RunCreate(operands, options);
  }

  if (!options.directory.empty() && !ChangeToSourceDirectory(options.directory, packagePath)) {
    return kExitFailure;
  }
  if (!IsSourceFolder(folder)) return kExitFailure;
  if (LiesInside(packagePath, folder)) {
    ReportError(packagePath, "the package lies inside the folder it packs (" + folder +
                                 "); keep it somewhere else");
    return kExitFailure;
  }

  CQuietFileSystem quiet(FileSystemOf(options));
  authoring::CPackageEditSession session(quiet);
  authoring::EditOptions editing;
  editing.level = options.level;
  editing.startEmpty = true;
  if (!OpenEditSession(session, packagePath, editing, "updating")) return kExitFailure;
  const std::vector<DirectoryEntry>& old = session.OriginalDirectory();

  // The folder, walked and screened as create walks and screens it; every file read once.
  authoring::CWalkRules rules(options.followLinks ? authoring::LinkPolicy::kFollow
                                                  : authoring::LinkPolicy::kSkip);
  rules.GuardPackage(packagePath.c_str());
  const authoring::BuildPlan plan =
      authoring::PlanBuild(folder.c_str(), &rules, FileSystemOf(options));
  const unsigned jobs = JobsFor(options);
  std::unordered_map<std::string, size_t> oldByName;
  for (size_t j = 0; j < old.size(); ++j) oldByName.emplace(old[j].name, j);
  const bool dropLeadingDot = folder == ".";
  // The entry name a file gets, as the screening names it, and the old entry of that name.
  const auto originalOf = [&oldByName, dropLeadingDot](const std::string& path) {
    const bool dotted =
        dropLeadingDot && path.size() > 2 && path[0] == '.' && (path[1] == '\\' || path[1] == '/');
    const auto found = oldByName.find(dotted ? path.substr(2) : path);
    return found != oldByName.end() ? found->second : authoring::CComparingPacker::kNoEntry;
  };
  authoring::CComparingPacker sums(jobs, FileSystemOf(options), session, originalOf);
  authoring::CScreeningPacker screened(sums);
  if (dropLeadingDot) screened.DropLeadingDot();
  screened.Exclude(options.excludes);
  CLeftOutReport leftOut(screened, "left out: ");
  if (!plan.started) {
    for (const authoring::BuildStep& step : plan.steps) leftOut.Step(step);
    ReportError(packagePath, "the package could not be updated: " + folder +
                                 " cannot be read; the package is unchanged");
    return kExitFailure;
  }

  std::vector<FolderFile> files;
  respack::Status status;
  screened.Begin(plan);
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const authoring::BuildStep& step = plan.steps[i];
    if (!step.IsFile()) {
      leftOut.Step(step);
      continue;
    }
    const authoring::BuildEntry entry = screened.Take(i);
    if (entry.leftOutReason != nullptr) {
      leftOut.Entry(step.path, entry);
      continue;
    }
    FolderFile file;
    file.step = i;
    file.name = entry.name;
    file.original = FolderFile::kNone;
    const auto found = oldByName.find(file.name);
    if (found != oldByName.end()) {
      file.original = found->second;
      if (status.ok()) status = sums.PackageFailure(i);
      if (!status.ok()) {
        ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                                     "; not updating it (respack verify tells more)");
      }
      file.keeps = status.ok() && sums.Keeps(i);
    }
    files.push_back(std::move(file));
  }
  screened.End();
  for (const std::string& pattern : screened.UnusedPatterns()) {
    ReportNote("--exclude '" + PrintableName(pattern) + "' matched no file");
  }
  if (!status.ok()) return kExitFailure;
  if (leftOut.failures() > 0) {
    ReportError(packagePath, "the package could not be updated: " + FileCount(leftOut.failures()) +
                                 (leftOut.failures() == 1 ? " was" : " were") +
                                 " left out (leave files out on purpose with --exclude "
                                 "PATTERN); the package is unchanged");
    return kExitFailure;
  }

  // The new order: the folder's files in create's order; an old entry kept though its file is
  // gone goes right after the entry that came before it in the package.
  std::unordered_map<std::string, size_t> fileByName;
  std::unordered_set<std::string> fileKeys;
  for (size_t k = 0; k < files.size(); ++k) {
    fileByName.emplace(files[k].name, k);
    fileKeys.insert(NormalizeEntryName(files[k].name.c_str()));
  }
  std::vector<std::vector<size_t>> keptAfter(files.size() + 1);  // [0]: before the first file
  std::vector<size_t> removed;
  size_t anchor = 0;
  for (size_t j = 0; j < old.size(); ++j) {
    const auto found = fileByName.find(old[j].name);
    if (found != fileByName.end()) {
      anchor = found->second + 1;
    } else if (options.keepMissing &&
               fileKeys.count(NormalizeEntryName(old[j].name.c_str())) == 0) {
      keptAfter[anchor].push_back(j);
    } else {
      removed.push_back(j);
    }
  }
  // An entry kept without its file is carried as it is, so it must inflate whole: update never
  // carries damage into the new package.
  authoring::InflateScratch scratch;
  for (const std::vector<size_t>& kept : keptAfter) {
    for (size_t j : kept) {
      status = session.InflateOriginal(j, scratch);
      if (!status.ok()) {
        ReportError(packagePath, DescribeEditFailure(status, packagePath) +
                                     " and has no file to pack it from; not updating it");
        return kExitFailure;
      }
    }
  }
  std::vector<NewEntry> order;
  for (size_t j : keptAfter[0]) order.push_back(NewEntry{false, j});
  for (size_t k = 0; k < files.size(); ++k) {
    order.push_back(NewEntry{true, k});
    for (size_t j : keptAfter[k + 1]) order.push_back(NewEntry{false, j});
  }

  // Nothing changed when every entry keeps its bytes, its name and its place: the package stays
  // as it is, not rewritten.
  bool unchanged = removed.empty() && order.size() == old.size();
  for (size_t n = 0; unchanged && n < order.size(); ++n) {
    const NewEntry& item = order[n];
    const size_t original = item.fromFolder ? files[item.index].original : item.index;
    unchanged = original == n && (!item.fromFolder || files[item.index].keeps);
  }
  size_t keptCount = 0;
  for (const FolderFile& file : files) keptCount += file.keeps ? 1 : 0;
  if (unchanged) {
    if (Verbose()) {
      for (const FolderFile& file : files) Say("unchanged " + PrintableName(file.name));
    }
    Say(packagePath + ": up to date, " + EntryCount(old.size()) + "; not rewritten");
    return kExitSuccess;
  }

  // The changed and new files are packed (on worker threads ahead of the edit when there are
  // several); the others are copied from the old package as they are.
  authoring::BuildPlan changedPlan = plan;
  for (authoring::BuildStep& step : changedPlan.steps) {
    if (step.IsFile()) step.leftOutReason = "kept";
  }
  for (const FolderFile& file : files) {
    if (!file.keeps) changedPlan.steps[file.step].leftOutReason.clear();
  }
  authoring::CSerialEntryPacker serial(FileSystemOf(options));
  authoring::CParallelEntryPacker parallel(jobs, options.level, FileSystemOf(options));
  authoring::CEntryPacker& packer =
      jobs <= 1 && options.level == 0 ? static_cast<authoring::CEntryPacker&>(serial) : parallel;

  Say(FormatSizeHeading());
  uint64_t totalSize = 0;
  uint64_t totalPacked = 0;
  size_t addedCount = 0;
  size_t updatedCount = 0;
  bool failed = false;
  // Entries kept one after another are copied together: most of a package is one run.
  std::vector<size_t> keptRun;
  auto copyKept = [&]() {
    if (keptRun.empty() || failed) return;
    status = session.AddOriginals(keptRun);
    if (!status.ok()) {
      ReportError(packagePath, "cannot copy the entries that did not change: " +
                                   DescribeEditFailure(status, packagePath));
      failed = true;
    }
    keptRun.clear();
  };
  packer.Begin(changedPlan);
  for (const NewEntry& item : order) {
    if (!item.fromFolder || files[item.index].keeps) {
      const size_t original = item.fromFolder ? files[item.index].original : item.index;
      keptRun.push_back(original);
      if (Verbose()) Say("unchanged " + PrintableName(old[original].name));
      totalSize += old[original].size;
      totalPacked += old[original].packedSize;
      continue;
    }
    copyKept();
    if (failed) break;
    const FolderFile& file = files[item.index];
    const authoring::BuildEntry entry = packer.Take(file.step);
    if (entry.leftOutReason != nullptr) {
      // Read a moment ago, unreadable now.
      leftOut.Entry(plan.steps[file.step].path, entry);
      failed = true;
      break;
    }
    status = session.AddPacked(file.name.c_str(), entry.packed);
    if (!status.ok()) {
      ReportError(packagePath, "cannot pack " + plan.steps[file.step].path + ": " +
                                   DescribeEditFailure(status, packagePath));
      failed = true;
      break;
    }
    const bool isNew = file.original == FolderFile::kNone;
    Say(FormatSizeLine(entry.packed.size, entry.packed.packedSize,
                       (isNew ? "added " : "updated ") + PrintableName(file.name)));
    ++(isNew ? addedCount : updatedCount);
    totalSize += entry.packed.size;
    totalPacked += entry.packed.packedSize;
  }
  copyKept();
  packer.End();
  if (failed) {
    ReportError(packagePath, "the package could not be updated; it is unchanged");
    return kExitFailure;
  }
  if (!CommitEditSession(session, packagePath)) return kExitFailure;
  for (size_t j : removed) {
    Say(FormatSizeLine(old[j].size, old[j].packedSize, "removed " + PrintableName(old[j].name)));
  }
  std::string summary = EntryCount(order.size()) + " in " + packagePath + ": " +
                        std::to_string(addedCount) + " added, " + std::to_string(updatedCount) +
                        " updated, " + std::to_string(keptCount) + " unchanged, " +
                        std::to_string(removed.size()) + " removed";
  if (order.size() > files.size()) {
    summary += ", " + std::to_string(order.size() - files.size()) + " kept without their files";
  }
  Say(FormatSizeLine(totalSize, totalPacked, summary));
  return kExitSuccess;
}

}  // namespace respack::tool
