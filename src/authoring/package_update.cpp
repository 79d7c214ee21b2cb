#include "authoring/package_update.h"

#include <unordered_map>
#include <unordered_set>

#include "authoring/comparing_packer.h"
#include "authoring/entry_packer.h"
#include "authoring/left_out_kind.h"
#include "authoring/packed_file.h"
#include "authoring/parallel_entry_packer.h"
#include "authoring/screening_packer.h"
#include "package/entry_name.h"

namespace respack {

namespace authoring {

namespace {

// The reason ChangedFilesPlan gives a file whose entry keeps its packed bytes. Never reported: it
// only keeps the packer from reading the file again.
const char kKeptReason[] = "kept: its entry holds its bytes";

// Passes the walk's events on, and counts those that fail the update.
// Passes the walk's events on, counts those that fail the update, and keeps the names of the files
// left out on purpose, whose entries --keep-missing must not keep.
class CCountingObserver : public CFolderObserver {
 public:
  CCountingObserver(CFolderObserver& next, bool dropLeadingDot)
      : next_(next), dropLeadingDot_(dropLeadingDot) {}
  void Step(const BuildStep& step, bool excluded) override {
    if (FailsTheBuild(step, excluded)) ++failures_;
    if (excluded) LeftOutOnPurpose(step.path);
    next_.Step(step, excluded);
  }
  void File(const std::string& path, const BuildEntry& entry) override {
    if (FailsTheBuild(entry)) {
      ++failures_;
    } else {
      LeftOutOnPurpose(path);
    }
    next_.File(path, entry);
  }
  void UnusedPattern(const std::string& pattern) override { next_.UnusedPattern(pattern); }
  size_t failures() const { return failures_; }
  const std::unordered_set<std::string>& leftOutKeys() const { return leftOutKeys_; }

 private:
  void LeftOutOnPurpose(const std::string& path) {
    leftOutKeys_.insert(
        NormalizeEntryName(CScreeningPacker::EntryNameOf(path, dropLeadingDot_).c_str()));
  }

  CFolderObserver& next_;
  bool dropLeadingDot_;
  size_t failures_ = 0;
  std::unordered_set<std::string> leftOutKeys_;
};

}  // namespace

Status ReadFolderForUpdate(CPackageEditSession& session, const BuildPlan& plan,
                           const FolderReading& reading, platform::FileSystem& files,
                           CFolderObserver& observer, std::vector<UpdateFile>* updateFiles) {
  const std::vector<DirectoryEntry>& old = session.OriginalDirectory();
  std::unordered_map<std::string, size_t> oldByName;
  for (size_t j = 0; j < old.size(); ++j) oldByName.emplace(old[j].name, j);
  // The entry name a file gets, as the screening names it, and the old entry of that name.
  const bool dropLeadingDot = reading.dropLeadingDot;
  const auto originalOf = [&oldByName, dropLeadingDot](const std::string& path) {
    const auto found = oldByName.find(CScreeningPacker::EntryNameOf(path, dropLeadingDot));
    return found != oldByName.end() ? found->second : CComparingPacker::kNoEntry;
  };
  PackAhead packAhead;
  packAhead.level = reading.level;
  packAhead.budget = reading.packAheadBytes;
  CComparingPacker compared(reading.threads, files, session, originalOf, packAhead);
  CScreeningPacker screened(compared);
  if (dropLeadingDot) screened.DropLeadingDot();
  screened.Exclude(reading.excludes);

  Status status;
  updateFiles->clear();
  screened.Begin(plan);
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const BuildStep& step = plan.steps[i];
    if (!step.IsFile()) {
      observer.Step(step, screened.ExcludesPath(step.path));
      continue;
    }
    const BuildEntry entry = screened.Take(i);
    if (entry.leftOutReason != nullptr) {
      observer.File(step.path, entry);
      continue;
    }
    UpdateFile file;
    file.step = i;
    file.name = entry.name;
    file.size = entry.packed.size;
    const auto found = oldByName.find(file.name);
    if (found != oldByName.end()) {
      file.original = found->second;
      if (status.ok()) status = compared.PackageFailure(i);
      file.keeps = status.ok() && compared.Keeps(i);
    }
    if (!file.keeps) file.packed = compared.Packed(i);
    updateFiles->push_back(std::move(file));
  }
  screened.End();
  for (const std::string& pattern : screened.UnusedPatterns()) observer.UnusedPattern(pattern);
  return status;
}

UpdatePlan PlanUpdate(const std::vector<DirectoryEntry>& old, const std::vector<UpdateFile>& files,
                      bool keepMissing, bool oldInOrder,
                      const std::unordered_set<std::string>& leftOutKeys) {
  UpdatePlan plan;
  std::unordered_map<std::string, size_t> fileByName;
  std::unordered_set<std::string> fileKeys;
  for (size_t k = 0; k < files.size(); ++k) {
    fileByName.emplace(files[k].name, k);
    fileKeys.insert(NormalizeEntryName(files[k].name.c_str()));
    if (files[k].keeps) ++plan.unchangedFiles;
  }
  // An old entry kept without its file goes right after the entry that came before it.
  std::vector<std::vector<size_t>> keptAfter(files.size() + 1);  // [0]: before the first file
  size_t anchor = 0;
  for (size_t j = 0; j < old.size(); ++j) {
    const auto found = fileByName.find(old[j].name);
    if (found != fileByName.end()) {
      anchor = found->second + 1;
    } else if (keepMissing && fileKeys.count(NormalizeEntryName(old[j].name.c_str())) == 0 &&
               leftOutKeys.count(NormalizeEntryName(old[j].name.c_str())) == 0) {
      keptAfter[anchor].push_back(j);
      plan.keptWithoutFile.push_back(j);
    } else {
      plan.removed.push_back(j);
    }
  }
  for (size_t j : keptAfter[0]) plan.order.push_back(UpdateItem{false, j});
  for (size_t k = 0; k < files.size(); ++k) {
    plan.order.push_back(UpdateItem{true, k});
    for (size_t j : keptAfter[k + 1]) plan.order.push_back(UpdateItem{false, j});
  }
  // Nothing changed when every entry keeps its bytes, its name and its place.
  plan.unchanged = oldInOrder && plan.removed.empty() && plan.order.size() == old.size();
  for (size_t n = 0; plan.unchanged && n < plan.order.size(); ++n) {
    const UpdateItem& item = plan.order[n];
    const size_t original = item.fromFolder ? files[item.index].original : item.index;
    plan.unchanged = original == n && (!item.fromFolder || files[item.index].keeps);
  }
  return plan;
}

BuildPlan ChangedFilesPlan(const BuildPlan& plan, const std::vector<UpdateFile>& files) {
  BuildPlan changed = plan;
  for (BuildStep& step : changed.steps) {
    if (step.IsFile()) step.leftOutReason = kKeptReason;
  }
  for (const UpdateFile& file : files) {
    if (!file.keeps && file.packed == nullptr) changed.steps[file.step].leftOutReason.clear();
  }
  return changed;
}

Status WriteUpdate(CPackageEditSession& session, const BuildPlan& buildPlan,
                   const std::vector<UpdateFile>& updateFiles, const UpdatePlan& plan,
                   unsigned threads, int level, platform::FileSystem& files,
                   CUpdateObserver& observer, UpdateFailure* failure) {
  const std::vector<DirectoryEntry>& old = session.OriginalDirectory();
  const BuildPlan changedPlan = ChangedFilesPlan(buildPlan, updateFiles);
  // The changed and new files are packed on worker threads ahead of the edit when there are
  // several threads or a level to pack at; the plain packer packs each as it is taken.
  CSerialEntryPacker serial(files);
  CParallelEntryPacker parallel(threads, level, files);
  CEntryPacker& packer = threads <= 1 && level == 0 ? static_cast<CEntryPacker&>(serial) : parallel;
  UpdateFailure unused;
  UpdateFailure& failed = failure != nullptr ? *failure : unused;

  Status status;
  // Entries kept one after another are copied together: most of a package is one run.
  std::vector<size_t> keptRun;
  const auto copyKept = [&]() {
    if (!keptRun.empty() && status.ok()) {
      status = session.AddOriginals(keptRun);
      if (!status.ok()) failed.step = UpdateStep::kCopyKept;
    }
    keptRun.clear();
  };
  // Adds a file's packed bytes and tells of it; false, with `failed` filled, when the add fails.
  const auto addPacked = [&](const UpdateFile& file, const PackedFile& packed) {
    status = session.AddPacked(file.name.c_str(), packed);
    if (!status.ok()) {
      failed.step = UpdateStep::kAddFile;
      failed.path = buildPlan.steps[file.step].path;
      return false;
    }
    observer.Entry(
        file.original == UpdateFile::kNoOriginal ? UpdateChange::kAdded : UpdateChange::kUpdated,
        file.name, packed.size, packed.packedSize);
    return true;
  };
  packer.Begin(changedPlan);
  for (const UpdateItem& item : plan.order) {
    if (!item.fromFolder || updateFiles[item.index].keeps) {
      const size_t original = item.fromFolder ? updateFiles[item.index].original : item.index;
      keptRun.push_back(original);
      observer.Entry(item.fromFolder ? UpdateChange::kUnchanged : UpdateChange::kKeptWithoutFile,
                     old[original].name, old[original].size, old[original].packedSize);
      continue;
    }
    copyKept();
    if (!status.ok()) break;
    const UpdateFile& file = updateFiles[item.index];
    // Packed from the bytes read to compare it: not read again.
    if (file.packed != nullptr) {
      if (!addPacked(file, *file.packed)) break;
      continue;
    }
    BuildEntry entry = packer.Take(file.step);
    // Another length than a moment ago: another program is writing the file.
    if (entry.leftOutReason == nullptr && entry.packed.size != file.size) {
      entry.failure = Status(StatusCode::kReadFailed, StatusDetail::kChangedWhileRead,
                             buildPlan.steps[file.step].path);
      entry.leftOutReason = DescribePackFailure(StatusCode::kReadFailed);
    }
    if (entry.leftOutReason != nullptr) {
      failed.step = UpdateStep::kReadFile;
      failed.path = buildPlan.steps[file.step].path;
      status = entry.failure.ok() ? Status(StatusCode::kReadFailed, failed.path) : entry.failure;
      failed.leftOut = std::move(entry);
      break;
    }
    if (!addPacked(file, entry.packed)) break;
  }
  copyKept();
  packer.End();
  return status;
}

Status UpdatePackage(CPackageEditSession& session, const std::string& folder,
                     const UpdateOptions& options, platform::FileSystem& files,
                     CFolderObserver& folderObserver, CUpdateObserver& entryObserver,
                     UpdateResult* result) {
  UpdateResult unused;
  UpdateResult& out = result != nullptr ? *result : unused;
  out = UpdateResult();
  // An update rebuilds: the session must have started empty.
  if (!session.StartedEmpty()) {
    out.stage = UpdateStage::kReadFolder;
    return Status(StatusCode::kInvalidArgument, session.PackagePath());
  }
  CCountingObserver counted(folderObserver, options.reading.dropLeadingDot);
  CWalkRules rules(options.links);
  rules.GuardPackage(session.PackagePath().c_str());
  const BuildPlan buildPlan = PlanBuild(folder.c_str(), &rules, files);
  if (!buildPlan.started) {
    for (const BuildStep& step : buildPlan.steps) counted.Step(step, false);
    out.stage = UpdateStage::kReadFolder;
    return Status(StatusCode::kFolderUnreadable, folder);
  }
  std::vector<UpdateFile>& updateFiles = out.files;
  out.stage = UpdateStage::kCompare;
  FolderReading reading = options.reading;
  reading.level = options.level;
  Status status = ReadFolderForUpdate(session, buildPlan, reading, files, counted, &updateFiles);
  out.failures = counted.failures();
  if (!status.ok()) return status;
  if (out.failures > 0) {
    out.stage = UpdateStage::kLeftOut;
    return Status(StatusCode::kReadFailed, folder);
  }
  out.plan = PlanUpdate(session.OriginalDirectory(), updateFiles, options.keepMissing,
                        session.OriginalInOrder(), counted.leftOutKeys());
  // Entries kept without their files are carried as they are: they must be as sound as every
  // edit's carried entries are.
  if (options.keepMissing) {
    out.stage = UpdateStage::kCarry;
    status = session.AuditOriginal(out.plan.keptWithoutFile);
    if (!status.ok()) return status;
  }
  if (out.plan.unchanged) return Status();
  out.stage = UpdateStage::kWrite;
  status = WriteUpdate(session, buildPlan, updateFiles, out.plan, options.reading.threads,
                       options.level, files, entryObserver, &out.failure);
  if (!status.ok()) return status;
  out.stage = UpdateStage::kCommit;
  status = session.Commit();
  out.rewritten = status.ok() || session.Committed();
  return status;
}

}  // namespace authoring

}  // namespace respack
