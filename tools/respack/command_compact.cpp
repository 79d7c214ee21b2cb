// respack compact PACKAGE
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/package_compact.h"
#include "authoring/package_edit_session.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "quiet_file_system.h"
#include "report.h"

namespace respack::tool {

// Opens an edit session on the package, compacts it, and reports. A failure's message says whether
// the package is still as it was, judged by whether the session had already committed.
int RunCompact(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  CQuietFileSystem quiet(FileSystemOf(options));
  authoring::CPackageEditSession session(quiet);
  if (!OpenEditSession(session, packagePath, 0, JobsFor(options), "compacting")) {
    return kExitFailure;
  }
  authoring::CompactResult result;
  const respack::Status status = authoring::CompactPackage(session, &result);
  if (!status.ok()) {
    // After a commit the new package is already in place, so no ending is added. A damaged package
    // is said to be left uncompacted. Any other failure leaves the package unchanged.
    const char* after = session.Committed() ? ""
                        : status.code() == respack::StatusCode::kDamaged
                            ? "; not compacting it"
                            : "; the package is unchanged";
    ReportError(packagePath,
                DescribeEditFailure(status, packagePath, &session.OpenCheck()) + after);
    return kExitFailure;
  }
  // The sizes are printed only when Chatty() holds; a successful compact that prints nothing still
  // exits with success.
  if (Chatty()) {
    std::printf("%s: %s, %llu bytes before, %llu bytes reclaimed\n",
                PrintableName(packagePath).c_str(), EntryCount(result.entries).c_str(),
                (unsigned long long)result.sizeBefore, (unsigned long long)result.reclaimed);
  }
  return kExitSuccess;
}

}  // namespace respack::tool
