#include "authoring/build_plan.h"

#include "authoring/package_writer.h"

namespace authoring {
namespace {

// Turns what a walk leaves out into steps of the plan, at the place the walk met them.
class CPlanRecorder : public CBuildObserver {
 public:
  explicit CPlanRecorder(BuildPlan& plan) : plan_(plan) {}
  void Skipped(const char* path, const char* reason) override {
    plan_.steps.push_back(BuildStep{path, reason});
  }

 private:
  BuildPlan& plan_;
};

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

}  // namespace

void WalkFiles(CFolderItems& items, CBuildObserver* observer,
               const std::function<void(const std::string& path)>& file) {
  while (items.Next()) {
    if (items.IsFolder()) {
      CFolderItems inner(items.Path().c_str(), observer);
      WalkFiles(inner, observer, file);
    } else {
      file(items.Path());
    }
  }
}

BuildPlan PlanBuild(const char* sourceFolder) {
  BuildPlan plan;
  CPlanRecorder recorder(plan);
  CFolderItems items(sourceFolder, &recorder);
  plan.started = items.Started();
  WalkFiles(items, &recorder, [&plan](const std::string& path) {
    plan.steps.push_back(BuildStep{path, {}});
  });
  return plan;
}

bool BuildPackage(const char* packagePath, const char* sourceFolder, CBuildObserver* observer,
                  CEntryPacker& packer) {
  if (packagePath == nullptr || sourceFolder == nullptr) return false;
  CPackageWriter writer;
  if (!writer.Create(packagePath)) return false;
  const BuildPlan plan = PlanBuild(sourceFolder);
  if (!plan.started) {
    // The writer closes the package as Create left it: the header of an empty package.
    for (const BuildStep& step : plan.steps) {
      if (observer != nullptr) observer->Skipped(step.path.c_str(), step.leftOutReason.c_str());
    }
    return false;
  }
  {
    CPackerSession session(packer, plan);
    for (size_t i = 0; i < plan.steps.size(); ++i) {
      const BuildStep& step = plan.steps[i];
      if (step.IsFile()) {
        AppendBuildEntry(packer.Take(i), writer, observer);
      } else if (observer != nullptr) {
        observer->Skipped(step.path.c_str(), step.leftOutReason.c_str());
      }
    }
  }
  return writer.Finish();
}

}  // namespace authoring
