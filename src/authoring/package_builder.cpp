// The package builder: a plan's files packed and appended in plan order, and the _Tool entry
// points.
#include "authoring/package_builder.h"

#include "authoring/build_plan.h"
#include "authoring/folder_walk.h"
#include "authoring/package_writer.h"
#include "authoring/tree_records.h"
#include "manager/package_manager.h"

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

void PackPkgFile_Tool(const char* path, CPackageWriter& writer, CBuildObserver* observer) {
  if (path == nullptr) return;
  authoring::AppendBuildEntry(authoring::PackBuildEntry(path), writer, observer);
}

void PackPkgDir_Tool(const char* folder, CPackageWriter& writer, CBuildObserver* observer,
                     authoring::LinkPolicy links) {
  const authoring::CWalkRules rules(links);
  authoring::CFolderItems items(folder, observer, &rules);
  authoring::WalkFiles(items, [&writer, observer](const std::string& path) {
    PackPkgFile_Tool(path.c_str(), writer, observer);
  });
}

respack::Status MakePkg_Tool(const char* packagePath, const char* sourceFolder,
                             CBuildObserver* observer, platform::FileSystem& system,
                             authoring::LinkPolicy links) {
  authoring::CSerialEntryPacker packer(system);
  return authoring::BuildPackage(packagePath, sourceFolder, observer, packer, system, links);
}

namespace {

// Appends one record per item before packing or walking it, so the list is the tree in pre-order
// and a folder's record position is the parent index of its items.
void PackTreeItems(authoring::CFolderItems& items, CPackageWriter& writer, CPackageManager& manager,
                   int32_t parentIndex, CBuildObserver* observer) {
  while (items.Next()) {
    const int32_t position =
        authoring::AppendTreeRecord(manager.Tree(), items.Path().c_str(), parentIndex);
    if (items.IsFolder()) {
      authoring::CFolderItems inner(items, authoring::CFolderItems::Subfolder{});
      PackTreeItems(inner, writer, manager, position, observer);
    } else {
      PackPkgFile_Tool(items.Path().c_str(), writer, observer);
    }
  }
}

}  // namespace

void PackPkgDirTree_Tool(const char* folder, CPackageWriter& writer, CPackageManager& manager,
                         int32_t parentIndex, CBuildObserver* observer,
                         authoring::LinkPolicy links) {
  const authoring::CWalkRules rules(links);
  authoring::CFolderItems items(folder, observer, &rules);
  PackTreeItems(items, writer, manager, parentIndex, observer);
}

respack::Status MakePkgTree_Tool(const char* packagePath, const char* sourceFolder,
                                 CPackageManager& manager, CBuildObserver* observer,
                                 authoring::LinkPolicy links) {
  if (packagePath == nullptr || sourceFolder == nullptr) {
    return respack::Status(respack::StatusCode::kInvalidArgument, std::string());
  }
  CPackageWriter writer;
  respack::Status created = writer.Create(packagePath);
  if (!created.ok()) return created;
  authoring::CWalkRules rules(links);
  rules.GuardPackage(packagePath);
  rules.GuardWrittenFile(writer.OutputPath());
  authoring::CFolderItems items(sourceFolder, observer, &rules);
  // The tree list is left as it was, and the package is finished as an empty one.
  if (!items.Started()) {
    const respack::Status finished = writer.Finish();
    return finished.ok() ? respack::Status(respack::StatusCode::kFolderUnreadable, sourceFolder)
                         : finished;
  }
  authoring::RestartTree(manager.Tree(), items.Pattern().c_str());
  PackTreeItems(items, writer, manager, 0, observer);
  return writer.Finish();
}

}  // namespace respack
