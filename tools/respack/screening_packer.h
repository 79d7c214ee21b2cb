// A packer for `create` that passes every file of a build through another packer and leaves out
// what must not become an entry: temporary files of interrupted edits, and files whose names a host
// could not tell from a name already packed.
#ifndef RESPACK_TOOLS_RESPACK_SCREENING_PACKER_H_
#define RESPACK_TOOLS_RESPACK_SCREENING_PACKER_H_

#include <deque>
#include <map>
#include <string>

#include "authoring/package_builder.h"

namespace respack::tool {

class CScreeningPacker : public authoring::CEntryPacker {
 public:
  // Takes the packed files from `inner`, which must outlive this object.
  explicit CScreeningPacker(authoring::CEntryPacker& inner) : inner_(inner) {}

  // Makes entry names drop the leading "." and separator of a build from the folder ".", so that
  // they are relative to that folder. Call before Begin.
  void DropLeadingDot() { dropLeadingDot_ = true; }

  void Begin(const authoring::BuildPlan& plan) override;
  // The inner packer's entry for the step, unless it is screened out: then an entry left out, with
  // the reason. Every file step is taken from the inner packer, in order, either way.
  authoring::BuildEntry Take(size_t index) override;
  void End() override;

  // The text of the reason given for a temporary file, so that the caller can tell it from a file
  // that failed.
  static const char* TemporaryFileReason();

 private:
  authoring::CEntryPacker& inner_;
  bool dropLeadingDot_ = false;
  // Normalized name (as the library matches names) -> the name packed under it.
  std::map<std::string, std::string> packed_;
  // Reasons handed out in entries; the entries point into these strings until the build ends.
  std::deque<std::string> reasons_;
};

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_SCREENING_PACKER_H_
