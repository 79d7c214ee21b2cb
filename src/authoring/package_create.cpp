#include "authoring/package_create.h"

#include "authoring/build_observer.h"
#include "authoring/build_plan.h"
#include "authoring/entry_packer.h"
#include "authoring/package_builder.h"
#include "authoring/package_readback.h"
#include "authoring/parallel_entry_packer.h"
#include "authoring/screening_packer.h"
#include "package/entry_path.h"
#include "platform/file_replacement.h"
#include "platform/platform.h"

namespace respack {

namespace authoring {

namespace {

// Turns what the builder tells into the create's typed events, and counts what the create is
// judged by.
class CCreateEvents : public CBuildObserver {
 public:
  CCreateEvents(CCreateObserver& observer, CScreeningPacker& screen, CreateResult& result)
      : observer_(observer), screen_(screen), result_(result) {}

  void Packed(const char* name, uint32_t size, uint32_t packedSize) override {
    ++result_.packed;
    result_.totalSize += size;
    result_.totalPacked += packedSize;
    observer_.Packed(name, size, packedSize);
  }

  // What the walk itself leaves out (a path too long, a folder that cannot be searched) never
  // reaches the screening: a pattern that matches its name leaves it out as it does a file.
  void Skipped(const char* path, const char* reason) override {
    if (screen_.ExcludesPath(path)) reason = CScreeningPacker::ExcludedReason();
    LeftOut(path, KindOfLeftOut(reason), reason, Status());
  }

  void SkippedFile(const char* path, const Status& why) override {
    const char* reason = LeftOutReason(why);
    const LeftOutKind kind = KindOfLeftOut(reason);
    // The builder leaves out a file whose bytes it could not write (a full disk, a size limit).
    if (kind == LeftOutKind::kCannotWrite && writeFailure_.ok()) writeFailure_ = why;
    LeftOut(path, kind, reason, why);
  }

  void PassedOver(const char* path, const char* reason) override {
    observer_.PassedOver(path, KindOfLeftOut(reason), reason);
  }

  // The first write of packed bytes that failed, or ok.
  const Status& writeFailure() const { return writeFailure_; }
  // The first item left out for a failure.
  const std::string& firstFailure() const { return firstFailure_; }

 private:
  void LeftOut(const char* path, LeftOutKind kind, const char* reason, const Status& why) {
    if (kind != LeftOutKind::kExcluded && kind != LeftOutKind::kTemporaryFile) {
      if (result_.failures++ == 0) firstFailure_ = path;
    }
    observer_.LeftOut(path, kind, reason, why);
  }

  CCreateObserver& observer_;
  CScreeningPacker& screen_;
  CreateResult& result_;
  Status writeFailure_;
  std::string firstFailure_;
};

// Tells the observer that packing begins, with the files the sources hold and their bytes when
// `measure` (as a build would plan them; no file is read).
void TellStarted(const std::vector<std::string>& sources, const CreateOptions& options,
                 platform::FileSystem& files, CCreateObserver& observer) {
  size_t count = 0;
  uint64_t bytes = 0;
  if (options.measure) {
    const CWalkRules rules(options.links);
    const BuildPlan plan = PlanSources(sources, &rules, files);
    for (const BuildStep& step : plan.steps) {
      platform::PathInfo info;
      if (!step.IsFile() || !platform::LookAtPath(step.path.c_str(), true, &info).ok()) continue;
      ++count;
      bytes += info.size;
    }
  }
  observer.Started(count, bytes);
}

// Begins the replacement of the package, waiting for another edit that holds it when asked.
Status BeginReplacing(platform::FileReplacement& replacement, const std::string& packagePath,
                      const CreateOptions& options, CCreateObserver& observer) {
  platform::FileReplacement::Options replacing;
  replacing.wait = false;
  Status status = replacement.Begin(packagePath.c_str(), replacing);
  if (status.code() == StatusCode::kBusy && options.waitForOtherEdits) {
    observer.Waiting(packagePath);
    replacing.wait = true;
    status = replacement.Begin(packagePath.c_str(), replacing);
  }
  return status;
}

// Packs the sources into `output`: one file after another when there is one thread and no level
// (as the library's builder packs), otherwise on worker threads ahead of the builder, which still
// appends the files in plan order, so the package is the same. A level packs with libdeflate, on
// worker threads however many there are: the serial packer knows only zlib's `compress`.
Status Build(const std::string& packagePath, const std::vector<std::string>& sources,
             const CreateOptions& options, platform::FileSystem& files, platform::File& output,
             CCreateObserver& observer, CreateResult& result, Status* writeFailure,
             std::string* firstFailure) {
  CSerialEntryPacker serial(files);
  CParallelEntryPacker parallel(options.threads, options.level, files);
  const bool onThreads = options.threads > 1 || options.level != 0;
  CScreeningPacker screened(onThreads ? static_cast<CEntryPacker&>(parallel) : serial);
  // Names below the folder "." are relative to it.
  for (const std::string& source : sources) {
    if (source == ".") screened.DropLeadingDot();
  }
  screened.Exclude(options.excludes);
  CCreateEvents events(observer, screened, result);
  const Status status = BuildPackageFromSources(packagePath.c_str(), sources, &events, screened,
                                                files, options.links, &output);
  for (const std::string& pattern : screened.UnusedPatterns()) observer.UnusedPattern(pattern);
  *writeFailure = events.writeFailure();
  *firstFailure = events.firstFailure();
  return status;
}

// Judges the built package before it replaces anything: nothing failed, and it reads back sound,
// listing every packed file.
Status Judge(const std::string& packagePath, platform::File& output, const Status& writeFailure,
             const std::string& firstFailure, CreateResult& result) {
  if (!writeFailure.ok()) {
    result.step = CreateStep::kWriteFailed;
    return writeFailure;
  }
  if (result.failures > 0) {
    result.step = CreateStep::kLeftOut;
    return Status(StatusCode::kInvalidArgument, firstFailure);
  }
  const Status read = ReadBackPackage(output, &result.check);
  if (!read.ok()) {
    result.step = CreateStep::kReadBack;
    return read;
  }
  if (!result.check.sound()) {
    result.step = CreateStep::kDamaged;
    return Status(StatusCode::kDamaged, result.check.fault, packagePath);
  }
  if (result.check.recordsInside != result.packed) {
    result.step = CreateStep::kCountMismatch;
    return Status(StatusCode::kDamaged, packagePath);
  }
  return Status();
}

}  // namespace

Status CreatePackage(const std::string& packagePath, const std::vector<std::string>& sources,
                     const CreateOptions& options, platform::FileSystem& files,
                     CCreateObserver& observer, CreateResult* result) {
  *result = CreateResult();
  result->step = CreateStep::kSources;
  if (sources.empty()) return Status(StatusCode::kInvalidArgument, std::string());
  for (const std::string& source : sources) {
    // Names that begin with an absolute path, a drive or a '..' part are names no host looks up.
    result->sourceVerdict = SourcePrefixVerdict(WithoutTrailingSeparators(source), true);
    if (!result->sourceVerdict.ok()) {
      result->source = source;
      return Status(StatusCode::kInvalidArgument, source);
    }
    // A build whose sources hold the package would read the package it is writing.
    if (LiesWithin(packagePath.c_str(), source.c_str())) {
      result->source = source;
      return Status(StatusCode::kInvalidArgument, source);
    }
  }
  // The package is built in a temporary file beside it and moves into its place only when whole,
  // checked and on the disk. The replacement holds the package's writer lock meanwhile, so an
  // edit of it waits for the build.
  platform::FileReplacement replacement(files);
  result->step = CreateStep::kPrepare;
  const Status prepared = BeginReplacing(replacement, packagePath, options, observer);
  if (!prepared.ok()) return prepared;
  TellStarted(sources, options, files, observer);

  result->step = CreateStep::kBuild;
  Status writeFailure;
  std::string firstFailure;
  const Status built = Build(packagePath, sources, options, files, replacement.Content(), observer,
                             *result, &writeFailure, &firstFailure);
  if (!built.ok()) return built;
  const Status judged =
      Judge(packagePath, replacement.Content(), writeFailure, firstFailure, *result);
  if (!judged.ok()) return judged;
  result->step = CreateStep::kCommit;
  const Status committed = replacement.Commit();
  result->committed = replacement.Committed();
  if (!committed.ok()) return committed;
  result->step = CreateStep::kDone;
  return Status();
}

}  // namespace authoring

}  // namespace respack
