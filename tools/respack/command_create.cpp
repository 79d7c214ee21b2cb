// respack create PACKAGE FOLDER
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "authoring/left_out_kind.h"
#include "authoring/package_builder.h"
#include "authoring/package_readback.h"
#include "authoring/parallel_entry_packer.h"
#include "authoring/screening_packer.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "package/entry_path.h"
#include "package/package_check.h"
#include "package_contents.h"
#include "platform/file_replacement.h"
#include "platform/platform.h"
#include "progress.h"
#include "report.h"
#include "source_paths.h"

namespace respack::tool {

namespace {

// The files below `folder` and their bytes, for the progress line.
struct FolderTotals {
  size_t files = 0;
  uint64_t bytes = 0;
};
FolderTotals CountFiles(const std::string& folder) {
  FolderTotals totals;
  // The files a build packs by default, without reading any of them.
  const authoring::BuildPlan plan = authoring::PlanBuild(folder.c_str());
  for (const authoring::BuildStep& step : plan.steps) {
    platform::PathInfo info;
    if (!step.IsFile() || !platform::LookAtPath(step.path.c_str(), true, &info)) continue;
    ++totals.files;
    totals.bytes += info.size;
  }
  return totals;
}

class CCreateObserver : public CBuildObserver {
 public:
  CCreateObserver(FolderTotals expected, bool showProgress)
      : expected_(expected), progress_(showProgress) {}

  void Packed(const char* name, uint32_t size, uint32_t packedSize) override {
    progress_.Clear();
    Say(FormatSizeLine(size, packedSize, name));
    ++packed_;
    totalSize_ += size;
    totalPacked_ += packedSize;
    ShowProgress();
  }

  // What the walk itself leaves out (a path too long, a folder that cannot be searched), and the
  // files the screening or the builder leaves out for a reason that is no failure of the system,
  // come here; --exclude leaves them out on purpose as it does a file.
  void Skipped(const char* path, const char* reason) override {
    progress_.Clear();
    if (screen_ != nullptr && screen_->ExcludesPath(path)) {
      reason = authoring::CScreeningPacker::ExcludedReason();
    }
    // A leftover temporary file is no file of the user's, and an excluded one is left out as the
    // user asked: neither is a failure.
    switch (authoring::KindOfLeftOut(reason)) {
      case authoring::LeftOutKind::kTemporaryFile:
        ReportNote(std::string(path) + ": left out: " + reason);
        break;
      case authoring::LeftOutKind::kExcluded:
        if (Verbose()) ReportNote(std::string(path) + ": left out: " + reason);
        ++excluded_;
        break;
      default:
        ReportError(path, std::string("left out: ") + reason);
        ++skipped_;
        break;
    }
    ShowProgress();
  }

  void SkippedFile(const char* path, const respack::Status& why) override {
    progress_.Clear();
    ReportError(path, "left out: " + DescribeLeftOutFile(path, why));
    ++skipped_;
    // The builder leaves out a file whose bytes it could not write (a full disk, a size limit).
    if (authoring::KindOfLeftOut(authoring::LeftOutReason(why)) ==
        authoring::LeftOutKind::kCannotWrite) {
      writeFailed_ = true;
    }
    ShowProgress();
  }

  // Passing over a link is the rule the user chose (or the only safe way), not a failure.
  void PassedOver(const char* path, const char* reason) override {
    progress_.Clear();
    const bool notFollowed =
        authoring::KindOfLeftOut(reason) == authoring::LeftOutKind::kLinkNotFollowed;
    ReportNote(std::string(path) +
               ": skipped: " + (notFollowed ? "a symbolic link (use -L to follow links)" : reason));
    ++passedOver_;
    ShowProgress();
  }

  void Finish() { progress_.Clear(); }
  // The packer that applies --exclude, while a build runs; null otherwise.
  void SetScreen(authoring::CScreeningPacker* screen) { screen_ = screen; }

  size_t packed() const { return packed_; }
  // Files left out against the user's wish (excluded ones and leftover temporary files aside).
  size_t skipped() const { return skipped_; }
  bool writeFailed() const { return writeFailed_; }
  uint64_t totalSize() const { return totalSize_; }
  uint64_t totalPacked() const { return totalPacked_; }

 private:
  void ShowProgress() {
    progress_.Update("packing: " + DescribeProgress(packed_ + skipped_ + passedOver_ + excluded_,
                                                    expected_.files, totalSize_, expected_.bytes));
  }

  FolderTotals expected_;
  CProgressLine progress_;
  authoring::CScreeningPacker* screen_ = nullptr;
  size_t packed_ = 0;
  size_t skipped_ = 0;
  size_t passedOver_ = 0;
  size_t excluded_ = 0;
  bool writeFailed_ = false;
  uint64_t totalSize_ = 0;
  uint64_t totalPacked_ = 0;
};

// Builds through the library's builder either way: with one thread it packs each file as
// MakePkg_Tool does; with more, worker threads pack the files ahead while the builder appends them
// in walk order, so the package and the reports are the same.
// A level (`level` not 0) packs with libdeflate, on worker threads however many jobs there are:
// the library's serial packer knows only zlib's `compress`.
// Files whose entry names an `excludes` pattern matches are left out unread; the patterns that
// matched no file go to `unusedExcludes`.
respack::Status Build(const std::string& packagePath, platform::File& output,
                      const std::string& folder, unsigned jobs, int level,
                      authoring::LinkPolicy links, const std::vector<std::string>& excludes,
                      CCreateObserver& observer, platform::FileSystem& system,
                      std::vector<std::string>& unusedExcludes) {
  authoring::CSerialEntryPacker serial(system);
  authoring::CParallelEntryPacker parallel(jobs, level, system);
  authoring::CScreeningPacker screened(
      jobs <= 1 && level == 0 ? static_cast<authoring::CEntryPacker&>(serial) : parallel);
  if (folder == ".") screened.DropLeadingDot();
  screened.Exclude(excludes);
  observer.SetScreen(&screened);
  const respack::Status status = authoring::BuildPackage(
      packagePath.c_str(), folder.c_str(), &observer, screened, system, links, &output);
  observer.SetScreen(nullptr);
  unusedExcludes = screened.UnusedPatterns();
  return status;
}

// The built package, before it replaces anything: its directory reads whole and lists every
// packed file.
bool CheckBuilt(platform::File& output, size_t packed, std::string& reason) {
  PackageCheck check;
  const respack::Status read = authoring::ReadBackPackage(output, &check);
  if (!read.ok()) {
    reason = "the new package cannot be read back: " + DescribeFailure(read);
    return false;
  }
  if (!check.sound()) {
    reason = "the new package reads back damaged: " + DescribePackageCheck(check);
    return false;
  }
  if (check.recordsInside != packed) {
    reason = "the new package lists " + EntryCount(check.recordsInside) + ", not " +
             std::to_string(packed);
    return false;
  }
  return true;
}

}  // namespace

int RunCreate(const std::vector<std::string>& operands, const CommandOptions& options) {
  std::string packagePath = operands[0];
  // The builder joins names to the folder with '\'; a trailing separator would double it.
  const std::string folder = WithoutTrailingSeparators(operands[1]);

  const std::string problem = SourceNameProblem(folder, !options.directory.empty());
  if (!problem.empty()) {
    ReportError(folder, "entry names would begin with '" + folder +
                            "', which no host can look up (" + problem +
                            "); give a relative folder, or use -C DIR to pack names relative "
                            "to DIR");
    return kExitUsage;
  }
  if (!options.directory.empty() && !ChangeToSourceDirectory(options.directory, packagePath)) {
    return kExitFailure;
  }

  if (!IsSourceFolder(folder)) return kExitFailure;
  if (LiesInside(packagePath, folder)) {
    ReportError(packagePath, "the package would lie inside the folder it packs (" + folder +
                                 "); write it somewhere else");
    return kExitFailure;
  }

  // The package is built in a temporary file beside it and moves into its place only when whole,
  // checked and on the disk: until then an existing package stays as it was. The replacement
  // holds the package's writer lock meanwhile, so an edit of it waits for the build.
  platform::FileReplacement replacement(FileSystemOf(options));
  platform::FileReplacement::Options replacing;
  replacing.wait = false;
  respack::Status prepared = replacement.Begin(packagePath.c_str(), replacing);
  if (prepared.code() == respack::StatusCode::kBusy) {
    ReportNote(packagePath + ": another edit of it is under way; waiting for it to finish");
    replacing.wait = true;
    prepared = replacement.Begin(packagePath.c_str(), replacing);
  }
  if (!prepared.ok()) {
    ReportError(packagePath,
                "the package could not be created: " + DescribeEditFailure(prepared, packagePath));
    return kExitFailure;
  }

  const bool showProgress = Chatty() && platform::StandardErrorIsTerminal();
  CCreateObserver observer(showProgress ? CountFiles(folder) : FolderTotals(), showProgress);
  Say(FormatSizeHeading());
  std::vector<std::string> unusedExcludes;
  const respack::Status status =
      Build(packagePath, replacement.Content(), folder, JobsFor(options), options.level,
            options.followLinks ? authoring::LinkPolicy::kFollow : authoring::LinkPolicy::kSkip,
            options.excludes, observer, FileSystemOf(options), unusedExcludes);
  bool built = status.ok();
  std::string reason;
  if (!built) reason = status.Reason();
  observer.Finish();
  for (const std::string& pattern : unusedExcludes) {
    ReportNote("--exclude '" + PrintableName(pattern) + "' matched no file");
  }
  // A package without every file it was asked to pack does not replace the old one: a file left
  // out on purpose is excluded by name.
  if (built && observer.writeFailed()) {
    reason = "files could not be written to it";
    built = false;
  } else if (built && observer.skipped() > 0) {
    reason = std::to_string(observer.skipped()) +
             (observer.skipped() == 1 ? " file was" : " files were") +
             " left out (leave files out on purpose with --exclude PATTERN)";
    built = false;
  }
  if (built) built = CheckBuilt(replacement.Content(), observer.packed(), reason);
  if (built) {
    const respack::Status committed = replacement.Commit();
    if (!committed.ok()) reason = DescribeEditFailure(committed, packagePath);
    built = committed.ok();
  }

  // The total says what the package holds: it is printed only when there is a new package.
  if (built || replacement.Committed()) {
    Say(FormatSizeLine(observer.totalSize(), observer.totalPacked(),
                       FileCount(observer.packed()) + " packed into " + packagePath));
  }
  std::fflush(stdout);
  if (Verbose()) {
    const unsigned jobs = JobsFor(options);
    Say("compressed with " +
        (options.level == 0 ? std::string("zlib's compress at its default level")
                            : "libdeflate at level " + std::to_string(options.level)) +
        " on " + std::to_string(jobs) + (jobs == 1 ? " thread" : " threads"));
  }
  if (!built && replacement.Committed()) {
    // The new package is in place; only flushing its folder failed.
    ReportError(packagePath, reason);
    return kExitFailure;
  }
  if (!built) {
    ReportError(packagePath,
                "the package could not be created: " +
                    (reason.empty() ? std::string("it could not be written") : reason) +
                    "; any package there is unchanged");
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace respack::tool
