// Where an entry goes when it is extracted, and which names must not be written at all: the
// rules that make an entry name a safe relative path on every platform.
#ifndef RESPACK_PACKAGE_ENTRY_PATH_H_
#define RESPACK_PACKAGE_ENTRY_PATH_H_

#include <string>
#include <vector>

namespace respack {

// True for both separators of entry names and of paths, '\' and '/'.
bool IsSeparator(char c);
// `path` without the separators it ends in; a path of one character, such as a root "/", is kept.
std::string WithoutTrailingSeparators(std::string path);

// Why a name cannot be written as a file below a destination folder.
enum class NameProblem {
  kNone,
  kEmpty,             // the name is empty
  kAbsolute,          // it begins with a separator
  kDriveOrStream,     // it holds ':', which names a drive or a stream on Windows
  kEndsInSeparator,   // it names a folder, not a file
  kClimbsOut,         // its ".." parts climb above the destination
  kControlCharacter,  // a part holds a control character
  kEndsInDotOrSpace,  // a part ends in '.' or ' ', which Windows drops
  kDeviceName,        // a part names a Windows device (CON, NUL, COM1, LPT1, ...)
  kNoFileName,        // it leaves no file name ("a/..", ".")
  kDotPart,           // a part is "." or "..", which a host would look up as it is spelled
};

struct NameVerdict {
  NameProblem problem = NameProblem::kNone;
  std::string part;  // the part that breaks the rule, for the rules of one part
  bool ok() const { return problem == NameProblem::kNone; }
};

// Splits an entry name at '\' and '/' into the folders and the file name it is extracted to,
// relative to the destination folder; "." parts are dropped and ".." parts go up one folder. The
// verdict says which rule a name breaks when it would not land inside the destination, or not as
// one ordinary file on every platform; `parts` is then of no use.
NameVerdict EntryNameToParts(const std::string& name, std::vector<std::string>& parts);

// Whether entry names may begin with the source path `path` (a folder or file given to a build or
// an edit, without trailing separators), so that a host can look them up: kEmpty, kAbsolute (a
// separator or a drive and separator first), kDriveOrStream (any other ':'), or kDotPart (a "." or
// ".." part, `part` says which). `dotAllowed` lets the path "." itself through: names are then made
// relative to it.
NameVerdict SourcePrefixVerdict(const std::string& path, bool dotAllowed);

}  // namespace respack

#endif  // RESPACK_PACKAGE_ENTRY_PATH_H_
