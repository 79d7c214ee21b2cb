#include "authoring/package_add.h"

#include "authoring/directory_list.h"
#include "authoring/entry_packer.h"
#include "authoring/left_out_kind.h"
#include "authoring/parallel_entry_packer.h"
#include "authoring/screening_packer.h"

namespace respack {

namespace authoring {

Status AddFiles(CPackageEditSession& session, const BuildPlan& plan, const AddReading& reading,
                platform::FileSystem& files, CAddObserver& observer, AddResult* result) {
  *result = AddResult();
  // A rebuild starts empty: adding to it and committing would drop every entry of the package.
  if (!session.IsOpen() || session.StartedEmpty()) {
    return Status(StatusCode::kInvalidArgument, session.PackagePath());
  }
  // The files are packed on worker threads ahead of the edit, in plan order, and screened as a
  // build screens them: excluded files, temporaries of interrupted commands, and names a host
  // could not tell from one added before.
  CSerialEntryPacker serial(files);
  CParallelEntryPacker parallel(reading.threads, reading.level, files);
  const bool onThreads = reading.threads > 1 || reading.level != 0;
  CScreeningPacker screened(onThreads ? static_cast<CEntryPacker&>(parallel) : serial);
  if (reading.dropLeadingDot) screened.DropLeadingDot();
  screened.Exclude(reading.excludes);

  Status status;
  screened.Begin(plan);
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const BuildStep& step = plan.steps[i];
    if (!step.IsFile()) {
      const bool excluded = screened.ExcludesPath(step.path);
      observer.Step(step, excluded);
      if (FailsTheBuild(step, excluded)) ++result->failures;
      continue;
    }
    const BuildEntry entry = screened.Take(i);
    if (entry.leftOutReason != nullptr) {
      observer.File(step.path, entry);
      if (FailsTheBuild(entry)) ++result->failures;
      continue;
    }
    const std::string name = reading.entryName ? *reading.entryName : entry.name;
    std::vector<std::string> parts;
    const NameVerdict verdict = EntryNameToParts(name, parts);
    if (!verdict.ok()) {
      observer.Unusable(step.path, name, verdict);
      ++result->failures;
      continue;
    }
    // Once something failed, the rest is only judged, for the report: the edit is abandoned.
    if (result->failures > 0 || !status.ok()) continue;
    // The entry a host would be served under the name is replaced, under its stored name.
    const int existing = FindDesignatedEntry(session.Directory(), name);
    AddedEntry item;
    item.storedName = existing >= 0 ? session.Directory()[size_t(existing)].name : name;
    item.replaced = existing >= 0;
    item.size = entry.packed.size;
    item.packedSize = entry.packed.packedSize;
    status = session.AddPacked(item.storedName.c_str(), entry.packed);
    if (!status.ok()) {
      result->failedPath = step.path;
      continue;
    }
    result->added.push_back(std::move(item));
  }
  screened.End();
  for (const std::string& pattern : screened.UnusedPatterns()) observer.UnusedPattern(pattern);
  if (!status.ok()) {
    result->stage = AddStage::kAdd;
    return status;
  }
  if (result->failures > 0) {
    result->stage = AddStage::kLeftOut;
    return Status(StatusCode::kReadFailed, result->failedPath);
  }
  // Nothing to add (every file excluded, say): the package is not rewritten.
  if (result->added.empty()) return Status();
  result->stage = AddStage::kCommit;
  return session.Commit();
}

}  // namespace authoring

}  // namespace respack
