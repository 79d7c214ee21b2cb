// A packer for builds and edits that passes every file of a build through another packer and leaves
// out what must not become an entry: files the user excluded (--exclude), temporary files of
// interrupted edits, and files whose names a host could not tell from a name already packed.
#ifndef RESPACK_AUTHORING_SCREENING_PACKER_H_
#define RESPACK_AUTHORING_SCREENING_PACKER_H_

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "authoring/package_builder.h"

namespace respack::authoring {

class CScreeningPacker : public CEntryPacker {
 public:
  // Takes the packed files from `inner`, which must outlive this object.
  explicit CScreeningPacker(CEntryPacker& inner) : inner_(inner) {}

  // Makes entry names drop the leading "." and separator of a build from the folder ".", so that
  // they are relative to that folder. Call before Begin.
  void DropLeadingDot() { dropLeadingDot_ = true; }
  // Leaves out every file whose entry name (as it would be packed) one of `patterns` matches, by
  // the rules of MatchesNamePattern, without reading it. Call before Begin.
  void Exclude(std::vector<std::string> patterns);

  // Hands the inner packer the plan with the excluded files marked as left out, so that it never
  // packs them.
  void Begin(const BuildPlan& plan) override;
  // The inner packer's entry for the step, unless it is screened out: then an entry left out, with
  // the reason. Every file step that is not excluded is taken from the inner packer, in order.
  BuildEntry Take(size_t index) override;
  void End() override;

  // True when a pattern given to Exclude matches the entry name the walk's item at `path` would
  // have: for what the walk itself leaves out (a path too long, a folder that cannot be searched),
  // which never reaches Take.
  bool ExcludesPath(const std::string& path);
  // The patterns given to Exclude that matched nothing of the build so far, in the order given.
  std::vector<std::string> UnusedPatterns() const;

  // The texts of the reasons given for a temporary file and for an excluded one, so that the
  // caller can tell them from a file that failed.
  static const char* TemporaryFileReason();
  static const char* ExcludedReason();

  // The entry name the screening gives the file at `path`: the path itself, without its leading
  // "." and separator when `dropLeadingDot` (see DropLeadingDot) and the path has them.
  static std::string EntryNameOf(const std::string& path, bool dropLeadingDot);

 private:
  // The name the file at `path` is packed under.
  std::string EntryNameOf(const std::string& path) const {
    return EntryNameOf(path, dropLeadingDot_);
  }
  // Whether a pattern matches `name`; notes each pattern that does.
  bool MatchExcluded(const std::string& name);

  CEntryPacker& inner_;
  bool dropLeadingDot_ = false;
  std::vector<std::string> patterns_;
  std::vector<bool> patternUsed_;  // per pattern: whether it matched a file
  std::vector<bool> excluded_;     // per plan step: whether it is an excluded file
  BuildPlan screenedPlan_;         // the plan the inner packer sees when files are excluded
  // Normalized name (as the library matches names) -> the name packed under it.
  std::map<std::string, std::string> packed_;
  // Reasons handed out in entries; the entries point into these strings until the build ends.
  std::deque<std::string> reasons_;
};

}  // namespace respack::authoring

#endif  // RESPACK_AUTHORING_SCREENING_PACKER_H_
