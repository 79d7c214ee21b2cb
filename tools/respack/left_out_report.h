// What add and update say about the files of their walk that they do not pack, worded as create
// words it: notes for what is passed over or left out on purpose (links not followed, FIFOs,
// excluded files, temporary files of interrupted commands), errors for files that should have been
// packed and could not be (unreadable, a name a host could not use), which fail the command.
#ifndef RESPACK_TOOLS_RESPACK_LEFT_OUT_REPORT_H_
#define RESPACK_TOOLS_RESPACK_LEFT_OUT_REPORT_H_

#include <cstddef>
#include <string>
#include <utility>

#include "authoring/package_builder.h"

namespace respack::tool {

class CLeftOutReport {
 public:
  // `failurePrefix` begins the reason of every file that fails ("left out: ").
  explicit CLeftOutReport(std::string failurePrefix) : prefix_(std::move(failurePrefix)) {}

  // A step of the plan that is no file to pack: what the walk passed over or could not read;
  // `excluded` when --exclude matches it (then it is left out as asked).
  void Step(const authoring::BuildStep& step, bool excluded);
  // A file the screening or the packing left out: for its failure (File) when reading or packing
  // it failed, for its reason (Reason) otherwise.
  void Entry(const std::string& path, const authoring::BuildEntry& entry);
  // A file left out for the failure `why` (PackFile's status, with the system's error).
  void File(const std::string& path, const respack::Status& why);
  // A file left out for a reason that is no failure of the system (a static text): a screening
  // (excluded, a temporary file, a name a host could not tell apart) or a name too long.
  void Reason(const std::string& path, const char* reason);
  // A file whose entry name `name` is one no host could use: `why` says which rule it breaks.
  void Unusable(const std::string& path, const std::string& name, const std::string& why);

  // Files that should have been packed and were not.
  size_t failures() const { return failures_; }

 private:
  std::string prefix_;
  size_t failures_ = 0;
};

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_LEFT_OUT_REPORT_H_
