// The plan of a build: the files below a source folder in the order they are packed, with what
// the walk leaves out at the place it met it. Made by walking the folders only; no file is read.
#ifndef RESPACK_AUTHORING_BUILD_PLAN_H_
#define RESPACK_AUTHORING_BUILD_PLAN_H_

#include <string>
#include <vector>

#include "authoring/walk_rules.h"
#include "platform/file.h"

namespace respack {

namespace authoring {

// One step of a plan: a file to pack, or something the walk leaves out.
struct BuildStep {
  std::string path;           // the file's path, which is its entry name; or what is left out
  std::string leftOutReason;  // empty for a file to pack; otherwise why `path` is left out
  bool passedOver = false;    // left out on purpose (CBuildObserver::PassedOver), not for a fault
  bool IsFile() const { return leftOutReason.empty(); }
};

struct BuildPlan {
  // False when the source folder cannot be searched; the steps then hold that report.
  bool started = false;
  std::vector<BuildStep> steps;  // in walk order
  // The first source folder that could not be searched, when not started.
  std::string unreadableFolder;
};

// The plan for building from everything below `sourceFolder`, whose spelling begins every name.
// Lists the folders only (through `files`); no file is opened. Links are treated as `rules` says
// (null: passed over).
BuildPlan PlanBuild(const char* sourceFolder, const CWalkRules* rules = nullptr,
                    platform::FileSystem& files = platform::DefaultFileSystem());

// The plan for building from `sources`, files and folders, in the order given: a folder (through
// links) gives the steps of its walk (PlanBuild), whose names begin with its spelling; anything
// else gives one file step named by its path as given (a link to a file included; a file that is
// missing or cannot be read fails as it is packed). Not started when a folder cannot be searched
// (its report is among the steps, the folder in `unreadableFolder`); the other sources are
// planned all the same.
BuildPlan PlanSources(const std::vector<std::string>& sources, const CWalkRules* rules = nullptr,
                      platform::FileSystem& files = platform::DefaultFileSystem());

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_BUILD_PLAN_H_
