/*
 * Checks the paths that create, update and add pack are given, reports each refusal through
 * ReportError, and prepares -C by changing the working folder. SourceNameProblem words the verdict
 * of SourcePrefixVerdict, and CheckSourceFolderName turns any non-empty wording into an error.
 * PathKindAt underlies IsSourceFolder.
 */
#include "source_paths.h"

#include "authoring/walk_rules.h"
#include "package/entry_path.h"
#include "report.h"

namespace respack::tool {

std::string SourceNameProblem(const std::string& path, bool dotAllowed) {
  const NameVerdict verdict = SourcePrefixVerdict(path, dotAllowed);
  // The four short wordings fit inside CheckSourceFolderName's parentheses. Every other verdict
  // borrows DescribeNameProblem's full sentence.
  switch (verdict.problem) {
    case NameProblem::kNone:
      return std::string();
    case NameProblem::kEmpty:
      return "it is empty";
    case NameProblem::kAbsolute:
      return "it is absolute";
    case NameProblem::kDriveOrStream:
      return "it holds a drive or ':'";
    case NameProblem::kDotPart:
      return "it holds a '" + verdict.part + "' part";
    default:
      return DescribeNameProblem(verdict);
  }
}

bool CheckSourceFolderName(const std::string& folder, bool dotAllowed) {
  const std::string problem = SourceNameProblem(folder, dotAllowed);
  if (problem.empty()) return true;
  ReportError(folder, "entry names would begin with '" + folder + "', which no host can look up (" +
                          problem +
                          "); give a relative folder, or use -C DIR to pack names relative "
                          "to DIR");
  return false;
}

platform::PathKind PathKindAt(const std::string& path, bool followLinks) {
  platform::PathInfo info;
  // A path that cannot be looked at counts as absent, so IsSourceFolder reports it as "no such
  // folder".
  if (!platform::LookAtPath(path.c_str(), followLinks, &info)) return platform::PathKind::kNothing;
  return info.kind;
}

bool LiesInside(const std::string& file, const std::string& folder) {
  return authoring::LiesWithin(file.c_str(), folder.c_str());
}

bool ChangeToSourceDirectory(const std::string& directory, std::string& packagePath) {
  std::string absolute;
  // The package path is made absolute before the directory changes, because a relative path would
  // afterwards resolve against `directory`. On failure, `packagePath` is left unchanged.
  respack::Status status = platform::AbsolutePath(packagePath.c_str(), &absolute);
  if (status) status = platform::ChangeDirectory(directory.c_str());
  if (!status) {
    ReportError(directory,
                "cannot change to this folder: " + platform::ErrorNumberText(status.osError()));
    return false;
  }
  packagePath = absolute;
  return true;
}

bool IsSourceFolder(const std::string& folder) {
  const platform::PathKind kind = PathKindAt(folder);
  if (kind == platform::PathKind::kFolder) return true;
  ReportError(folder, kind != platform::PathKind::kNothing ? "is not a folder" : "no such folder");
  return false;
}

}  // namespace respack::tool
