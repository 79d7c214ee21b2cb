// respack extract [-C DIR] [-k] [-j N] PACKAGE [PATTERN...]
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/package_extract.h"
#include "command_line.h"
#include "commands.h"
#include "package/entry_path.h"
#include "package/name_pattern.h"
#include "package_contents.h"
#include "platform/platform.h"
#include "report.h"
#include "source_paths.h"

namespace respack::tool {

namespace {

// Each entry as it is extracted: the path written on standard output, everything else as an error
// about the path or the package it concerns.
class CExtractReport : public authoring::CExtractObserver {
 public:
  // Keeps references to the package path and the reader rather than copies, so both must outlive
  // the report while ExtractEntries calls back into it.
  CExtractReport(const std::string& packagePath, const CMappedPackage& reader)
      : packagePath_(packagePath), reader_(reader) {}

  // Each written path goes to standard output through Say, one line per entry, so the output can
  // be read as a list of written files.
  void Written(const DirectoryEntry&, const std::string& path) override { Say(path); }
  // With -k an existing file is reported as an error; RunExtract then fails the command through
  // result.kept, after the other entries are written.
  void Kept(const DirectoryEntry&, const std::string& path) override {
    ReportError(path, "left alone: something is there already (-k)");
  }
  // The verdict explains why the name was refused, for example a name that climbs out of the
  // destination. The message names the package, not a path on disk, because nothing was written
  // for the entry.
  void Refused(const DirectoryEntry& entry, const NameVerdict& verdict) override {
    ReportError(packagePath_, "refused entry '" + PrintableName(entry.name) +
                                  "': " + DescribeNameProblem(verdict));
  }
  // The error names the linked folder itself, since that folder is what stops the entry.
  void ThroughLink(const DirectoryEntry& entry, const std::string& folder) override {
    ReportError(folder, "refused entry '" + PrintableName(entry.name) +
                            "': its folder is a symbolic link, which extract does not enter");
  }
  // EntryFailureMessage words the entry's failure with the reader at hand, so it needs the mapped
  // package as well as the entry.
  void Unreadable(const DirectoryEntry& entry, const respack::Status& status) override {
    ReportError(packagePath_, EntryFailureMessage(reader_, entry, status));
  }
  // A folder that cannot be made is worded from the OS error number, while every other step's
  // failure goes through DescribeFailure.
  void Failed(const DirectoryEntry& entry, authoring::ExtractStep step, const std::string& path,
              const respack::Status& status) override {
    if (step == authoring::ExtractStep::kMakeFolder) {
      ReportError(path, "cannot create the folder for entry '" + PrintableName(entry.name) +
                            "': " + platform::ErrorNumberText(status.osError()));
    } else {
      ReportError(path, "cannot write entry '" + PrintableName(entry.name) +
                            "': " + DescribeFailure(status));
    }
  }

 private:
  // Both fields are references bound in the constructor; the report must not outlive RunExtract's
  // locals.
  const std::string& packagePath_;
  const CMappedPackage& reader_;
};

// Reports each pattern that matched no entry, and the directory's damage, which may hide it. A
// folder given where the patterns go (another tool's habit) is pointed to -C.
void ReportUnmatched(const std::string& packagePath, const std::vector<std::string>& unmatched,
                     const PackageDirectory& directory) {
  // For each unmatched pattern, a folder of that name on disk adds the -C hint. For example,
  // 'respack extract p.pkg out' with a folder out in place gets "; to extract into the folder out,
  // give it with -C out".
  for (const std::string& pattern : unmatched) {
    const bool folder = PathKindAt(pattern) == platform::PathKind::kFolder;
    ReportError(packagePath, "no entry matches '" + PrintableName(pattern) + "'" +
                                 (folder ? "; to extract into the folder " + pattern +
                                               ", give it with -C " + pattern
                                         : std::string()) +
                                 "; nothing was extracted");
  }
  // The damage line comes after the patterns, so it is read as a possible reason they matched
  // nothing.
  if (!directory.damage.empty()) ReportError(packagePath, directory.damage);
}

// Starts from the written count, then appends only the counts above zero. For example, written 3
// and kept 1 into "." gives the written wording, then ", 1 left alone".
std::string ExtractSummary(const authoring::ExtractResult& result, const std::string& destination) {
  std::string summary = EntryCount(result.written) + " extracted into " + destination;
  if (result.kept > 0) summary += ", " + std::to_string(result.kept) + " left alone";
  if (result.refused > 0) summary += ", " + std::to_string(result.refused) + " refused";
  if (result.failed > 0) summary += ", " + std::to_string(result.failed) + " failed";
  return summary;
}

}  // namespace

int RunExtract(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  CMappedPackage reader;
  PackageDirectory directory;
  // ReadPackageOrReport reports its own failure, so this only returns.
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;

  // Every pattern must match before anything is written.
  std::vector<std::string> unmatched;
  // ChooseEntries fills `unmatched` with every pattern that selected nothing; the indices it
  // returns refer to directory.entries.
  const std::vector<size_t> chosen =
      ChooseEntries(directory.entries, {operands.begin() + 1, operands.end()}, unmatched);
  if (!unmatched.empty()) {
    ReportUnmatched(packagePath, unmatched, directory);
    return kExitFailure;
  }
  // Copies the chosen entries, in the order of `chosen`, because ExtractEntries takes the entries
  // themselves, not indices.
  std::vector<DirectoryEntry> entries;
  entries.reserve(chosen.size());
  for (size_t index : chosen) entries.push_back(directory.entries[index]);

  authoring::ExtractOptions extracting;
  // The destination defaults to the current folder. Trailing separators are removed, so "out/"
  // becomes "out" in the summary and in error messages.
  extracting.destination =
      WithoutTrailingSeparators(options.directory.empty() ? "." : options.directory);
  extracting.keepOld = options.keepOldFiles;
  extracting.threads = JobsFor(options);
  CExtractReport report(packagePath, reader);
  authoring::ExtractResult result;
  const respack::Status status =
      authoring::ExtractEntries(reader, entries, extracting, report, &result);
  // A destination folder that cannot be made stops the command before any summary. Nothing was
  // written, so the counts would mean nothing.
  if (!status.ok() && result.failedStep == authoring::ExtractStep::kMakeDestination) {
    ReportError(extracting.destination, "cannot create the destination folder: " +
                                            platform::ErrorNumberText(status.osError()));
    return kExitFailure;
  }
  // Any other failed status is reported as a failure to flush. There is no early return: the
  // damage line and the summary still follow.
  if (!status.ok()) {
    ReportError(extracting.destination, "the extracted files could not be flushed to the disk (" +
                                            platform::ErrorNumberText(status.osError()) + ")");
  }
  // The directory's damage is reported again here, because a damaged directory may have held
  // entries that could not be listed.
  if (!directory.damage.empty()) ReportError(packagePath, directory.damage);
  Say(ExtractSummary(result, extracting.destination));
  // The command succeeds only when nothing was refused, failed or kept and the directory is
  // undamaged. So -k with a single file already present exits with failure.
  return result.refused == 0 && result.failed == 0 && result.kept == 0 && directory.damage.empty()
             ? kExitSuccess
             : kExitFailure;
}

}  // namespace respack::tool
