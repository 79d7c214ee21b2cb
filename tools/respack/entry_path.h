// Where an entry goes when it is extracted, and which names must not be written at all.
#ifndef RESPACK_TOOLS_RESPACK_ENTRY_PATH_H_
#define RESPACK_TOOLS_RESPACK_ENTRY_PATH_H_

#include <string>
#include <vector>

namespace respack::tool {

// True for both separators of entry names and of the paths the tool takes, '\' and '/'.
bool IsSeparator(char c);
// `path` without the separators it ends in; a path of one character, such as a root "/", is kept.
std::string WithoutTrailingSeparators(std::string path);

// Splits an entry name at '\' and '/' into the folders and the file name it is extracted to,
// relative to the destination folder; "." parts are dropped and ".." parts go up one folder.
// False, with `reason`, for a name that would not land inside the destination or not as one
// ordinary file on every platform:
//  - an empty name, or one that ends in a separator or leaves no file name;
//  - an absolute name (a leading separator) or one with ':' anywhere (a drive such as "C:", or a
//    stream on Windows);
//  - a name whose ".." parts climb above the destination;
//  - a part that Windows would change or treat specially: one ending in '.' or ' ', a control
//    character, or a device name such as CON, NUL, COM1 or LPT1 (with or without an extension).
bool EntryNameToParts(const std::string& name, std::vector<std::string>& parts,
                      std::string& reason);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_ENTRY_PATH_H_
