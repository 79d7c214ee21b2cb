/*
 * Turns an entry name into the folders and file name it is extracted to, refusing names that would
 * leave the destination or that Windows would open as something other than one ordinary file.
 * EntryNameToParts checks the whole name first, then walks its parts, and hands each ordinary part
 * to CheckPart, which uses IsDeviceName. WithoutTrailingSeparators trims paths the tool is given.
 */
#include "entry_path.h"

namespace respack::tool {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The size limit keeps a lone root: "a//" becomes "a", and "//" becomes "/".
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  return path;
}

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

// Windows opens these names (with any extension) as devices, in every folder.
bool IsDeviceName(const std::string& part) {
  // Only the part before the first dot counts, so "com1.txt" gives "COM1", a device, while
  // "console" gives "CONSOLE", which is not.
  const std::string stem = UpperAscii(part.substr(0, part.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
    return stem[3] >= '0' && stem[3] <= '9';
  }
  return false;
}

// Why one part of a name may not be written, or an empty string.
std::string CheckPart(const std::string& part) {
  for (char c : part) {
    if (static_cast<unsigned char>(c) < 0x20) return "it contains a control character";
  }
  // back() is safe because EntryNameToParts skips empty parts before calling CheckPart.
  const char last = part.back();
  if (last == '.' || last == ' ') {
    return "its part '" + part + "' ends in a dot or a space, which Windows drops";
  }
  if (IsDeviceName(part)) return "its part '" + part + "' names a Windows device";
  return std::string();
}

}  // namespace

bool EntryNameToParts(const std::string& name, std::vector<std::string>& parts,
                      std::string& reason) {
  parts.clear();
  if (name.empty()) {
    reason = "the name is empty";
    return false;
  }
  if (IsSeparator(name.front())) {
    reason = "the name is absolute (it begins with a separator)";
    return false;
  }
  if (name.find(':') != std::string::npos) {
    reason = "the name contains ':', which names a drive or a stream on Windows";
    return false;
  }
  if (IsSeparator(name.back())) {
    reason = "the name ends in a separator, so it names a folder, not a file";
    return false;
  }

  size_t start = 0;
  // The loop runs while start <= size so that the part after the last separator is taken. That
  // last step sets start to size + 1, which ends the loop. For "a/../b", "a" is pushed and then
  // popped, so the parts are ["b"].
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) {
        reason = "the name climbs out of the destination with '..'";
        return false;
      }
      parts.pop_back();
      continue;
    }
    const std::string problem = CheckPart(part);
    if (!problem.empty()) {
      reason = "the name cannot be written safely: " + problem;
      return false;
    }
    parts.push_back(part);
  }
  // "a/..", "." and the like leave no file to write.
  const std::string lastPart = name.substr(name.find_last_of("\\/") + 1);
  if (parts.empty() || lastPart == "." || lastPart == "..") {
    reason = "the name leaves no file name";
    return false;
  }
  return true;
}

}  // namespace respack::tool
