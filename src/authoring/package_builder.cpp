// The package builder: a plan's files packed and appended in plan order.
#include "authoring/package_builder.h"

#include "authoring/build_plan.h"
#include "authoring/folder_walk.h"
#include "authoring/package_writer.h"

namespace respack {

namespace authoring {

namespace {

// Ends the packer's part in a build however the build ends.
class CPackerSession {
 public:
  CPackerSession(CEntryPacker& packer, const BuildPlan& plan) : packer_(packer) {
    packer_.Begin(plan);
  }
  ~CPackerSession() { packer_.End(); }
  CPackerSession(const CPackerSession&) = delete;
  CPackerSession& operator=(const CPackerSession&) = delete;

 private:
  CEntryPacker& packer_;
};

// Tells `observer` (may be null) of a step that is no file to pack, as the walk told the plan.
void ReportLeftOut(const BuildStep& step, CBuildObserver* observer) {
  if (observer == nullptr) return;
  if (step.passedOver) {
    observer->PassedOver(step.path.c_str(), step.leftOutReason.c_str());
  } else {
    observer->Skipped(step.path.c_str(), step.leftOutReason.c_str());
  }
}

}  // namespace

respack::Status BuildPackage(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer, CEntryPacker& packer,
                             platform::FileSystem& system, LinkPolicy links, platform::File* into) {
  if (packagePath == nullptr || sourceFolder == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  CPackageWriter writer(system);
  respack::Status created = into != nullptr ? writer.Create(*into) : writer.Create(packagePath);
  if (!created.ok()) return created;
  CWalkRules rules(links);
  rules.GuardPackage(packagePath);
  rules.GuardWrittenFile(writer.OutputPath());
  const BuildPlan plan = PlanBuild(sourceFolder, &rules, system);
  if (!plan.started) {
    // The package is finished as Create began it: the header of an empty package.
    for (const BuildStep& step : plan.steps) ReportLeftOut(step, observer);
    const respack::Status finished = writer.Finish();
    return finished.ok() ? respack::Status(respack::StatusCode::kFolderUnreadable, sourceFolder)
                         : finished;
  }
  {
    CPackerSession session(packer, plan);
    for (size_t i = 0; i < plan.steps.size(); ++i) {
      const BuildStep& step = plan.steps[i];
      if (step.IsFile()) {
        AppendBuildEntry(packer.Take(i), writer, observer);
      } else {
        ReportLeftOut(step, observer);
      }
    }
  }
  return writer.Finish();
}

}  // namespace authoring

}  // namespace respack
