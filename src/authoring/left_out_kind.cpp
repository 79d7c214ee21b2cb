#include "authoring/left_out_kind.h"

#include <cstring>

#include "authoring/build_entry.h"
#include "authoring/build_plan.h"
#include "authoring/screening_packer.h"
#include "authoring/walk_rules.h"

namespace respack {

namespace authoring {

// The texts are compared by content, not by address: a reason may have been copied into a plan's
// step (a std::string) on its way.
LeftOutKind KindOfLeftOut(const char* reason) {
  if (reason == nullptr) return LeftOutKind::kFailure;
  const struct {
    const char* text;
    LeftOutKind kind;
  } kinds[] = {
      {CScreeningPacker::ExcludedReason(), LeftOutKind::kExcluded},
      {CScreeningPacker::TemporaryFileReason(), LeftOutKind::kTemporaryFile},
      {kLinkNotFollowedReason, LeftOutKind::kLinkNotFollowed},
      {kCannotWriteReason, LeftOutKind::kCannotWrite},
  };
  for (const auto& entry : kinds) {
    if (std::strcmp(reason, entry.text) == 0) return entry.kind;
  }
  return LeftOutKind::kFailure;
}

bool FailsTheBuild(const BuildStep& step, bool excluded) {
  return !step.passedOver && !excluded;
}

bool FailsTheBuild(const BuildEntry& entry) {
  if (!entry.failure.ok()) return true;
  const LeftOutKind kind = KindOfLeftOut(entry.leftOutReason);
  return kind != LeftOutKind::kTemporaryFile && kind != LeftOutKind::kExcluded;
}

}  // namespace authoring

}  // namespace respack
