#include "left_out_report.h"

#include "authoring/left_out_kind.h"
#include "authoring/screening_packer.h"
#include "report.h"
#include "util/status.h"

namespace respack::tool {

void CLeftOutReport::Step(const authoring::BuildStep& step, bool excluded) {
  if (step.passedOver) {
    const bool notFollowed = authoring::KindOfLeftOut(step.leftOutReason.c_str()) ==
                             authoring::LeftOutKind::kLinkNotFollowed;
    ReportNote(step.path + ": skipped: " +
               (notFollowed ? std::string("a symbolic link (use -L to follow links)")
                            : step.leftOutReason));
    return;
  }
  if (excluded) {
    if (Verbose())
      ReportNote(step.path + ": left out: " + authoring::CScreeningPacker::ExcludedReason());
    return;
  }
  ReportError(step.path, prefix_ + step.leftOutReason);
  ++failures_;
}

void CLeftOutReport::File(const std::string& path, const authoring::BuildEntry& entry) {
  if (!entry.failure.ok()) {
    Failed(path, entry.failure);
  } else {
    Reason(path, entry.leftOutReason);
  }
}

void CLeftOutReport::Failed(const std::string& path, const respack::Status& why) {
  ReportError(path, prefix_ + DescribeLeftOutFile(path, why));
  ++failures_;
}

void CLeftOutReport::Reason(const std::string& path, const char* reason) {
  switch (authoring::KindOfLeftOut(reason)) {
    case authoring::LeftOutKind::kTemporaryFile:
      ReportNote(path + ": left out: " + reason);
      return;
    case authoring::LeftOutKind::kExcluded:
      if (Verbose()) ReportNote(path + ": left out: " + reason);
      return;
    default:
      break;
  }
  ReportError(path, prefix_ + reason);
  ++failures_;
}

void CLeftOutReport::UnusedPattern(const std::string& pattern) {
  ReportNote("--exclude '" + PrintableName(pattern) + "' matched no file");
}

void CLeftOutReport::Unusable(const std::string& path, const std::string& name,
                              const NameVerdict& verdict) {
  ReportError(path, prefix_ + "'" + PrintableName(name) +
                        "' is not a name an entry may have: " + DescribeNameProblem(verdict));
  ++failures_;
}

}  // namespace respack::tool
