// The folders and files that create, update and add pack: whether the names they give could be
// looked up by a host, and where the package lies against them.
#ifndef RESPACK_TOOLS_RESPACK_SOURCE_PATHS_H_
#define RESPACK_TOOLS_RESPACK_SOURCE_PATHS_H_

#include <string>

#include "platform/platform.h"

namespace respack::tool {

// What is at `path` (through links when `followLinks`); kNothing also when it cannot be looked at.
platform::PathKind PathKindAt(const std::string& path, bool followLinks = true);

// Why entry names beginning with `path` could not be looked up by a host (SourcePrefixVerdict), in
// the tool's words, or an empty string. `dotAllowed` lets the path "." itself through (with -C, its
// names are made relative to it).
std::string SourceNameProblem(const std::string& path, bool dotAllowed);

// For create and update: true when entry names may begin with `folder` (SourceNameProblem, with
// "." allowed when `dotAllowed`); otherwise false, with the problem reported.
bool CheckSourceFolderName(const std::string& folder, bool dotAllowed);

// True when `file` lies somewhere below `folder` (or is it): authoring::LiesWithin. A build would
// otherwise read the package it is writing.
bool LiesInside(const std::string& file, const std::string& folder);

// For -C DIR, as tar's: makes `packagePath` absolute (it stays relative to the folder the command
// started in) and changes to `directory`. False, with the reason reported, when it cannot.
bool ChangeToSourceDirectory(const std::string& directory, std::string& packagePath);

// True when `folder` is a folder (through links); otherwise false, with "no such folder" or "is
// not a folder" reported. create and update pack nothing else.
bool IsSourceFolder(const std::string& folder);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_SOURCE_PATHS_H_
