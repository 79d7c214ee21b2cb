// The plan of a build, made by walking its folders.
#include "authoring/build_plan.h"

#include <iterator>

#include "platform/platform.h"

#include "authoring/build_observer.h"
#include "authoring/folder_walk.h"

namespace respack {

namespace authoring {

namespace {

// Turns what a walk leaves out into steps of the plan, at the place the walk met them.
class CPlanRecorder : public CBuildObserver {
 public:
  explicit CPlanRecorder(BuildPlan& plan) : plan_(plan) {}
  void Skipped(const char* path, const char* reason) override {
    // A fault report: the step is left out with `reason` and is not marked passed over.
    plan_.steps.push_back(BuildStep{path, reason, false});
  }
  void PassedOver(const char* path, const char* reason) override {
    // Overridden so that an item passed over is not also routed through Skipped, which would
    // record it as a fault.
    plan_.steps.push_back(BuildStep{path, reason, true});
  }

 private:
  BuildPlan& plan_;
};

}  // namespace

BuildPlan PlanBuild(const char* sourceFolder, const CWalkRules* rules,
                    platform::FileSystem& files) {
  BuildPlan plan;
  CPlanRecorder recorder(plan);
  // The walk reports what it leaves out to `recorder` as it meets it, so those steps sit among the
  // file steps in walk order.
  CFolderItems items(sourceFolder, &recorder, rules, files);
  plan.started = items.Started();
  if (!plan.started) plan.unreadableFolder = sourceFolder;
  // A file step has an empty reason, so IsFile holds for it.
  WalkFiles(items, [&plan](const std::string& path) { plan.steps.push_back(BuildStep{path, {}}); });
  return plan;
}

BuildPlan PlanSources(const std::vector<std::string>& sources, const CWalkRules* rules,
                      platform::FileSystem& files) {
  BuildPlan plan;
  plan.started = true;
  for (const std::string& source : sources) {
    platform::PathInfo info;
    // A path that cannot be looked at becomes a file step too; its failure shows when it is
    // packed.
    const bool folder = platform::LookAtPath(source.c_str(), true, &info).ok() &&
                        info.kind == platform::PathKind::kFolder;
    if (!folder) {
      plan.steps.push_back(BuildStep{source, {}});
      continue;
    }
    BuildPlan walked = PlanBuild(source.c_str(), rules, files);
    // Checking `plan.started` keeps the first unsearchable folder, not a later one.
    if (!walked.started && plan.started) {
      plan.started = false;
      plan.unreadableFolder = walked.unreadableFolder;
    }
    // The walked steps are moved, not copied, onto the end of the plan.
    plan.steps.insert(plan.steps.end(), std::make_move_iterator(walked.steps.begin()),
                      std::make_move_iterator(walked.steps.end()));
  }
  return plan;
}

}  // namespace authoring

}  // namespace respack
