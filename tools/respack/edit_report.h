// The tool's side of an edit session: opening it with a note when another edit holds the package,
// and the tool's words for what an edit session answers.
#ifndef RESPACK_TOOLS_RESPACK_EDIT_REPORT_H_
#define RESPACK_TOOLS_RESPACK_EDIT_REPORT_H_

#include <string>

#include "authoring/package_edit_session.h"
#include "package/package_check.h"
#include "util/status.h"

namespace respack::tool {

// Opens `session` on the package. When another edit holds the package, says so in a note and
// waits for it. On failure reports "respack: PACKAGE: WHY; not ACTION it" (ACTION: "editing",
// "compacting") and answers false. `threads` inflate the entries the edit carries, to check them.
bool OpenEditSession(authoring::CPackageEditSession& session, const std::string& packagePath,
                     int level, unsigned threads, const char* action);
// The same with every option of the session; `options.wait` is decided here as above.
bool OpenEditSession(authoring::CPackageEditSession& session, const std::string& packagePath,
                     authoring::EditOptions options, const char* action);

// Commits `session` (checks the new package and moves it into place). On failure reports
// "respack: PACKAGE: WHY" and, unless the new package is already in place (only the folder's flush
// failed), "; the package is unchanged", and answers false.
bool CommitEditSession(authoring::CPackageEditSession& session, const std::string& packagePath);

// Why an edit of `packagePath` failed, in the tool's words, from the session's status: the
// reason alone when it concerns the package itself, the whole message when it names something
// else (a file being added, an entry, the folder).
// `check`, when given, is what the package check found at the session's open (OpenCheck): its
// numbers word a package refused there.
std::string DescribeEditFailure(const respack::Status& status, const std::string& packagePath,
                                const PackageCheck* check = nullptr);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_EDIT_REPORT_H_
