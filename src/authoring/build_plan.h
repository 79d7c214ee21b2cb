// The plan of a build: the files of a source tree in the order the builder packs them, with what
// the walk leaves out in its place. Builds run a plan through one code path, BuildPackage; only the
// packing of each file's bytes may happen elsewhere (ahead of time, on other threads), which is
// what lets a parallel build write the very package the single-threaded builder writes.
#ifndef RESPACK_AUTHORING_BUILD_PLAN_H_
#define RESPACK_AUTHORING_BUILD_PLAN_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "authoring/build_entry.h"
#include "authoring/folder_items.h"
#include "authoring/package_builder.h"

namespace authoring {

// One step of a plan: a file to pack, or something the walk leaves out.
struct BuildStep {
  std::string path;           // the file's path, which is its entry name; or what is left out
  std::string leftOutReason;  // empty for a file to pack; otherwise why `path` is left out
  bool IsFile() const { return leftOutReason.empty(); }
};

struct BuildPlan {
  // False when the source folder cannot be searched; the steps then hold that one report.
  bool started = false;
  std::vector<BuildStep> steps;  // in walk order
};

// Walks the items of a search depth first, as every build does: a folder's contents as soon as it
// is met, before its later siblings. Each file's path goes to `file`; what the walk leaves out
// (paths too long, folders that cannot be searched) goes to `observer`, which may be null.
void WalkFiles(CFolderItems& items, CBuildObserver* observer,
               const std::function<void(const std::string& path)>& file);

// The plan for building from everything below `sourceFolder`, whose spelling begins every name.
// Lists the folders only; no file is opened.
BuildPlan PlanBuild(const char* sourceFolder);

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

// Packs each file when it is taken, on the calling thread: the plain builder.
class CSerialEntryPacker : public CEntryPacker {
 public:
  void Begin(const BuildPlan& plan) override { plan_ = &plan; }
  BuildEntry Take(size_t index) override { return PackBuildEntry(plan_->steps[index].path); }
  void End() override { plan_ = nullptr; }

 private:
  const BuildPlan* plan_ = nullptr;
};

// Builds the package at `packagePath` from everything below `sourceFolder` as MakePkg_Tool does
// (same result, same reports to `observer` in walk order), taking the packed bytes of each file
// from `packer`. MakePkg_Tool is this function with a CSerialEntryPacker.
bool BuildPackage(const char* packagePath, const char* sourceFolder, CBuildObserver* observer,
                  CEntryPacker& packer);

}  // namespace authoring

#endif  // RESPACK_AUTHORING_BUILD_PLAN_H_
