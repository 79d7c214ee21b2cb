// respack create PACKAGE FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/left_out_kind.h"
#include "authoring/package_create.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "package/entry_path.h"
#include "package_contents.h"
#include "platform/platform.h"
#include "progress.h"
#include "report.h"
#include "source_paths.h"

namespace respack::tool {

namespace {

// Words what the create tells: each file packed, each item left out or passed over, with a
// progress line on a terminal.
class CCreateReport : public authoring::CCreateObserver {
 public:
  explicit CCreateReport(bool showProgress) : progress_(showProgress) {}

  void Waiting(const std::string& packagePath) override {
    ReportNote(packagePath + ": another edit of it is under way; waiting for it to finish");
  }

  void Started(size_t files, uint64_t bytes) override {
    started_ = true;
    expectedFiles_ = files;
    expectedBytes_ = bytes;
    Say(FormatSizeHeading());
  }

  void Packed(const std::string& name, uint32_t size, uint32_t packedSize) override {
    progress_.Clear();
    Say(FormatSizeLine(size, packedSize, name));
    ++done_;
    doneBytes_ += size;
    ShowProgress();
  }

  // A leftover temporary file is no file of the user's, and an excluded one is left out as the
  // user asked: neither is a failure.
  void LeftOut(const std::string& path, authoring::LeftOutKind kind, const char* reason,
               const respack::Status& why) override {
    progress_.Clear();
    switch (kind) {
      case authoring::LeftOutKind::kTemporaryFile:
        ReportNote(path + ": left out: " + reason);
        break;
      case authoring::LeftOutKind::kExcluded:
        if (Verbose()) ReportNote(path + ": left out: " + reason);
        ++done_;
        break;
      default:
        ReportError(
            path, "left out: " + (why.ok() ? std::string(reason) : DescribeLeftOutFile(path, why)));
        ++done_;
        break;
    }
    ShowProgress();
  }

  // Passing over a link is the rule the user chose (or the only safe way), not a failure.
  void PassedOver(const std::string& path, authoring::LeftOutKind kind,
                  const char* reason) override {
    progress_.Clear();
    const bool notFollowed = kind == authoring::LeftOutKind::kLinkNotFollowed;
    ReportNote(path +
               ": skipped: " + (notFollowed ? "a symbolic link (use -L to follow links)" : reason));
    ++done_;
    ShowProgress();
  }

  void UnusedPattern(const std::string& pattern) override {
    progress_.Clear();
    ReportNote("--exclude '" + PrintableName(pattern) + "' matched no file");
  }

  void Finish() { progress_.Clear(); }
  // Whether packing began (the package's place was ready).
  bool started() const { return started_; }

 private:
  void ShowProgress() {
    progress_.Update("packing: " +
                     DescribeProgress(done_, expectedFiles_, doneBytes_, expectedBytes_));
  }

  CProgressLine progress_;
  bool started_ = false;
  size_t expectedFiles_ = 0;
  uint64_t expectedBytes_ = 0;
  size_t done_ = 0;  // items packed, left out (temporary files aside) or passed over
  uint64_t doneBytes_ = 0;
};

// Why the create failed at `result.step`, in words, for "could not be created: ...".
std::string DescribeCreateFailure(const respack::Status& status,
                                  const authoring::CreateResult& result,
                                  const std::string& packagePath) {
  switch (result.step) {
    case authoring::CreateStep::kWriteFailed:
      return "files could not be written to it";
    case authoring::CreateStep::kLeftOut:
      return std::to_string(result.failures) +
             (result.failures == 1 ? " file was" : " files were") +
             " left out (leave files out on purpose with --exclude PATTERN)";
    case authoring::CreateStep::kReadBack:
      return "the new package cannot be read back: " + DescribeFailure(status);
    case authoring::CreateStep::kDamaged:
      return "the new package reads back damaged: " + DescribePackageCheck(result.check);
    case authoring::CreateStep::kCountMismatch:
      return "the new package lists " + EntryCount(result.check.recordsInside) + ", not " +
             std::to_string(result.packed);
    case authoring::CreateStep::kCommit:
      return DescribeEditFailure(status, packagePath);
    default:
      return status.Reason();
  }
}

// "compressed with ... on N threads", for -v.
void SayHowCompressed(const authoring::CreateOptions& creating) {
  Say("compressed with " +
      (creating.level == 0 ? std::string("zlib's compress at its default level")
                           : "libdeflate at level " + std::to_string(creating.level)) +
      " on " + std::to_string(creating.threads) + (creating.threads == 1 ? " thread" : " threads"));
}

// Reports how the create ended and answers the exit code.
int ReportOutcome(const respack::Status& status, const authoring::CreateResult& result,
                  const authoring::CreateOptions& creating, const CCreateReport& report,
                  const std::string& packagePath) {
  if (result.step == authoring::CreateStep::kSources) {
    // The folder's spelling was checked before (CheckSourceFolderName); the library says the same.
    if (!result.sourceVerdict.ok()) {
      ReportError(result.source, DescribeNameProblem(result.sourceVerdict));
      return kExitUsage;
    }
    ReportError(packagePath, "the package would lie inside the folder it packs (" + result.source +
                                 "); write it somewhere else");
    return kExitFailure;
  }
  if (!report.started()) {
    ReportError(packagePath,
                "the package could not be created: " + DescribeEditFailure(status, packagePath));
    return kExitFailure;
  }
  // The total says what the package holds: it is printed only when there is a new package.
  if (result.committed) {
    Say(FormatSizeLine(result.totalSize, result.totalPacked,
                       FileCount(result.packed) + " packed into " + packagePath));
  }
  std::fflush(stdout);
  if (Verbose()) SayHowCompressed(creating);
  if (status.ok()) return kExitSuccess;
  const std::string reason = DescribeCreateFailure(status, result, packagePath);
  if (result.committed) {
    // The new package is in place; only flushing its folder failed.
    ReportError(packagePath, reason);
  } else {
    ReportError(packagePath,
                "the package could not be created: " +
                    (reason.empty() ? std::string("it could not be written") : reason) +
                    "; any package there is unchanged");
  }
  return kExitFailure;
}

}  // namespace

int RunCreate(const std::vector<std::string>& operands, const CommandOptions& options) {
  std::string packagePath = operands[0];
  // The builder joins names to the folder with '\'; a trailing separator would double it.
  const std::string folder = WithoutTrailingSeparators(operands[1]);
  if (!CheckSourceFolderName(folder, !options.directory.empty())) return kExitUsage;
  if (!options.directory.empty() && !ChangeToSourceDirectory(options.directory, packagePath)) {
    return kExitFailure;
  }
  if (!IsSourceFolder(folder)) return kExitFailure;

  authoring::CreateOptions creating;
  creating.threads = JobsFor(options);
  creating.level = options.level;
  creating.links =
      options.followLinks ? authoring::LinkPolicy::kFollow : authoring::LinkPolicy::kSkip;
  creating.excludes = options.excludes;
  creating.measure = Chatty() && platform::StandardErrorIsTerminal();
  CCreateReport report(creating.measure);
  authoring::CreateResult result;
  const respack::Status status = authoring::CreatePackage(packagePath, {folder}, creating,
                                                          FileSystemOf(options), report, &result);
  report.Finish();
  return ReportOutcome(status, result, creating, report, packagePath);
}

}  // namespace respack::tool
