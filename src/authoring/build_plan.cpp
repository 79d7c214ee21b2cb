// The plan of a build, made by walking its folders.
#include "authoring/build_plan.h"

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
    plan_.steps.push_back(BuildStep{path, reason, false});
  }
  void PassedOver(const char* path, const char* reason) override {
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
  CFolderItems items(sourceFolder, &recorder, rules, files);
  plan.started = items.Started();
  WalkFiles(items, [&plan](const std::string& path) { plan.steps.push_back(BuildStep{path, {}}); });
  return plan;
}

}  // namespace authoring

}  // namespace respack
