// What add and update say about the files of their walk that they do not pack, worded as create
// words it: notes for what is passed over or left out on purpose (links not followed, FIFOs,
// excluded files, temporary files of interrupted commands), errors for files that should have been
// packed and could not be (unreadable, a name a host could not use), which fail the command.
#ifndef RESPACK_TOOLS_RESPACK_LEFT_OUT_REPORT_H_
#define RESPACK_TOOLS_RESPACK_LEFT_OUT_REPORT_H_

#include <cstddef>
#include <string>
#include <utility>

#include "authoring/package_add.h"
#include "package/entry_path.h"

namespace respack::tool {

// The tool's observer of an add's or an update's walk, screening and naming (an update never
// calls Unusable): each event worded once, here, as an error when the library counts it as a
// failure of the edit (FailsTheBuild), as a note otherwise.
class CLeftOutReport : public authoring::CAddObserver {
 public:
  // `failurePrefix` begins the reason of every file that fails ("left out: ").
  explicit CLeftOutReport(std::string failurePrefix) : prefix_(std::move(failurePrefix)) {}

  // A step of the plan that is no file to pack: a note for what the walk passed over or what
  // --exclude matched (only when verbose), an error for what it could not read.
  void Step(const authoring::BuildStep& step, bool excluded) override;
  // A file the screening or the packing left out: an error for its failure when reading or packing
  // it failed or its reason fails the edit, a note for a temporary file, and for an excluded one
  // only when verbose.
  void File(const std::string& path, const authoring::BuildEntry& entry) override;
  void UnusedPattern(const std::string& pattern) override;
  void Unusable(const std::string& path, const std::string& name,
                const NameVerdict& verdict) override;

 private:
  std::string prefix_;
};

// What ends an edit that left out `failures` files it should have packed: "N files were left out
// (leave files out on purpose with --exclude PATTERN); the package is unchanged".
std::string LeftOutEnding(size_t failures);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_LEFT_OUT_REPORT_H_
