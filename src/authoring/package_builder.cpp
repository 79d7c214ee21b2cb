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

namespace {

// Builds the package at `packagePath` (or into `into`) from the plan `makePlan(rules)` makes with
// walk rules that keep out of the package and the file being written.
template <class MakePlan>
respack::Status BuildFromPlan(const char* packagePath, MakePlan makePlan, CBuildObserver* observer,
                              CEntryPacker& packer, platform::FileSystem& system, LinkPolicy links,
                              platform::File* into) {
  CPackageWriter writer(system);
  respack::Status created = into != nullptr ? writer.Create(*into) : writer.Create(packagePath);
  if (!created.ok()) return created;
  CWalkRules rules(links);
  rules.GuardPackage(packagePath);
  rules.GuardWrittenFile(writer.OutputPath());
  const BuildPlan plan = makePlan(rules);
  if (!plan.started) {
    // The package is finished as Create began it: the header of an empty package.
    for (const BuildStep& step : plan.steps) {
      if (!step.IsFile()) ReportLeftOut(step, observer);
    }
    const respack::Status finished = writer.Finish();
    return finished.ok()
               ? respack::Status(respack::StatusCode::kFolderUnreadable, plan.unreadableFolder)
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

}  // namespace

respack::Status BuildPackage(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer, CEntryPacker& packer,
                             platform::FileSystem& system, LinkPolicy links, platform::File* into) {
  if (packagePath == nullptr || sourceFolder == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  const auto plan = [sourceFolder, &system](const CWalkRules& rules) {
    return PlanBuild(sourceFolder, &rules, system);
  };
  return BuildFromPlan(packagePath, plan, observer, packer, system, links, into);
}

respack::Status BuildPackageFromSources(const char* packagePath,
                                        const std::vector<std::string>& sources,
                                        CBuildObserver* observer, CEntryPacker& packer,
                                        platform::FileSystem& system, LinkPolicy links,
                                        platform::File* into) {
  if (packagePath == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  const auto plan = [&sources, &system](const CWalkRules& rules) {
    return PlanSources(sources, &rules, system);
  };
  return BuildFromPlan(packagePath, plan, observer, packer, system, links, into);
}

}  // namespace authoring

}  // namespace respack
