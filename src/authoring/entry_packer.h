// Who packs the files of a build: the builder takes each packed file from a CEntryPacker in plan
// order; the plain one packs each when it is taken, others (the tool's) ahead on threads.
#ifndef RESPACK_AUTHORING_ENTRY_PACKER_H_
#define RESPACK_AUTHORING_ENTRY_PACKER_H_

#include <cstddef>

#include "authoring/build_entry.h"
#include "authoring/build_plan.h"
#include "platform/file.h"

namespace respack {

namespace authoring {

// Supplies the packed files of a plan to BuildPackage. Each entry it hands over must be what
// PackBuildEntry gives for the step's path; when and where it was packed is the packer's affair.
class CEntryPacker {
 public:
  virtual ~CEntryPacker() = default;
  // Called once, before the first Take, with the plan being built. The plan stays valid until End.
  virtual void Begin(const BuildPlan& plan) = 0;
  // The packed entry of the file at `plan.steps[index]`. Called once per file step, in plan order.
  virtual BuildEntry Take(size_t index) = 0;
  // Called once after Begin when the build is over, also when it ends early; no Take follows.
  virtual void End() = 0;
};

// Packs each file when it is taken, on the calling thread, reading it through `files`: the plain
// builder.
class CSerialEntryPacker : public CEntryPacker {
 public:
  explicit CSerialEntryPacker(platform::FileSystem& files = platform::DefaultFileSystem())
      : files_(files) {}
  void Begin(const BuildPlan& plan) override { plan_ = &plan; }
  BuildEntry Take(size_t index) override {
    return PackBuildEntry(plan_->steps[index].path, nullptr, files_);
  }
  void End() override { plan_ = nullptr; }

 private:
  platform::FileSystem& files_;
  const BuildPlan* plan_ = nullptr;
};

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_ENTRY_PACKER_H_
