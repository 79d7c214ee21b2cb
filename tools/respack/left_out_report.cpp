/*
 * Turns the events of an add's or an update's walk into the tool's report. Events the library
 * counts against the edit become errors that start with the prefix given at construction.
 * Everything else becomes a note, and some notes appear only when verbose. LeftOutEnding words the
 * closing line once the failures are counted.
 */
#include "left_out_report.h"

#include "authoring/left_out_kind.h"
#include "authoring/screening_packer.h"
#include "report.h"
#include "util/status.h"

namespace respack::tool {

void CLeftOutReport::Step(const authoring::BuildStep& step, bool excluded) {
  // FailsTheBuild is asked before passedOver, so a passed-over step that fails the edit is still
  // reported as an error.
  if (authoring::FailsTheBuild(step, excluded)) {
    ReportError(step.path, prefix_ + step.leftOutReason);
  } else if (step.passedOver) {
    // A link the walk did not follow gets the hint about -L in place of the library's reason; any
    // other passed-over step keeps its own reason.
    const bool notFollowed = authoring::KindOfLeftOut(step.leftOutReason.c_str()) ==
                             authoring::LeftOutKind::kLinkNotFollowed;
    ReportNote(step.path + ": skipped: " +
               (notFollowed ? std::string("a symbolic link (use -L to follow links)")
                            : step.leftOutReason));
  } else if (Verbose()) {
    // A step that neither fails nor was passed over is an excluded one: it is noted only when
    // verbose, with the screening packer's fixed reason.
    ReportNote(step.path + ": left out: " + authoring::CScreeningPacker::ExcludedReason());
  }
}

void CLeftOutReport::File(const std::string& path, const authoring::BuildEntry& entry) {
  if (!entry.failure.ok()) {
    // A failure to read or pack the file is checked first, so its description wins over any
    // left-out reason the entry also carries.
    ReportError(path, prefix_ + DescribeLeftOutFile(path, entry.failure));
  } else if (authoring::FailsTheBuild(entry)) {
    ReportError(path, prefix_ + entry.leftOutReason);
  } else if (authoring::KindOfLeftOut(entry.leftOutReason) ==
                 authoring::LeftOutKind::kTemporaryFile ||
             Verbose()) {
    // A temporary file of an interrupted command is always told of; an excluded file only when
    // asked, as the user chose it.
    ReportNote(path + ": left out: " + entry.leftOutReason);
  }
}

void CLeftOutReport::UnusedPattern(const std::string& pattern) {
  ReportNote("--exclude '" + PrintableName(pattern) + "' matched no file");
}

void CLeftOutReport::Unusable(const std::string& path, const std::string& name,
                              const NameVerdict& verdict) {
  ReportError(path, prefix_ + "'" + PrintableName(name) +
                        "' is not a name an entry may have: " + DescribeNameProblem(verdict));
}

std::string LeftOutEnding(size_t failures) {
  // Only exactly 1 takes " was"; 0, 2 and every other count take " were".
  return FileCount(failures) + (failures == 1 ? " was" : " were") +
         " left out (leave files out on purpose with --exclude PATTERN); the package is unchanged";
}

}  // namespace respack::tool
