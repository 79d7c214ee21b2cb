// What kind of thing a build's reason for leaving an item out is: the builder, the walk and the
// screening word their reasons as static texts, and this tells a caller which kind a text is, so
// that no caller compares the texts itself.
#ifndef RESPACK_AUTHORING_LEFT_OUT_KIND_H_
#define RESPACK_AUTHORING_LEFT_OUT_KIND_H_

namespace respack {

namespace authoring {

struct BuildEntry;
struct BuildStep;

enum class LeftOutKind {
  kFailure,          // a file that should have been packed was not (any reason not below)
  kExcluded,         // a pattern the caller gave matched it: left out as asked
  kTemporaryFile,    // a temporary file of an interrupted write: no file of the user's
  kLinkNotFollowed,  // a symbolic link, passed over because links are not followed
  kCannotWrite,      // its bytes could not be written to the package (a full disk, a size limit)
};

// The kind of `reason`, one of the static texts the builder (build_entry.h), the walk
// (walk_rules.h) and the screening (screening_packer.h) give; kFailure for any other text.
LeftOutKind KindOfLeftOut(const char* reason);

// Whether a step of the walk, or a file the screening or packing left out, fails an edit or a
// build: what is passed over on purpose, excluded, or a temporary file of an interrupted write does
// not. `excluded` when one of the caller's patterns matches the step's name.
bool FailsTheBuild(const BuildStep& step, bool excluded);
bool FailsTheBuild(const BuildEntry& entry);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_LEFT_OUT_KIND_H_
