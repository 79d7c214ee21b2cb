// respack compact PACKAGE
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/package_edit_session.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "quiet_file_system.h"
#include "report.h"

namespace respack::tool {

int RunCompact(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  CQuietFileSystem quiet(FileSystemOf(options));
  authoring::CPackageEditSession session(quiet);
  if (!OpenEditSession(session, packagePath, 0, JobsFor(options), "compacting")) {
    return kExitFailure;
  }
  // Every entry must be readable before its bytes are moved: a damaged one could not be told
  // apart from the bytes around it.
  const respack::Status sound = session.VerifyAll();
  if (!sound.ok()) {
    ReportError(packagePath, DescribeEditFailure(sound, packagePath) + "; not compacting it");
    return kExitFailure;
  }
  const uint64_t oldSize = session.SizeNow();
  const uint64_t unused = session.UnusedBytes();
  // Nothing to take out: the package is left alone, not rewritten.
  if (unused > 0) {
    const respack::Status compacted = session.Compact();
    if (!compacted.ok()) {
      ReportError(packagePath,
                  DescribeEditFailure(compacted, packagePath) + "; the package is unchanged");
      return kExitFailure;
    }
    // Every entry's bytes moved: the commit inflates each before the package is replaced.
    if (!CommitEditSession(session, packagePath)) return kExitFailure;
  }
  if (Chatty()) {
    std::printf("%s: %s, %llu bytes before, %llu bytes reclaimed\n",
                PrintableName(packagePath).c_str(), EntryCount(session.Directory().size()).c_str(),
                (unsigned long long)oldSize, (unsigned long long)unused);
  }
  return kExitSuccess;
}

}  // namespace respack::tool
