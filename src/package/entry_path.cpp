/*
 * Checks entry names and source paths before they become files or name prefixes. EntryNameToParts
 * refuses whole-name faults first, then splits at either separator, drops empty and "." parts,
 * pops a folder for each "..", and checks every remaining part for control characters, a trailing
 * dot or space, and device names. SourcePrefixVerdict resolves nothing: any "." or ".." part is
 * refused.
 */
#include "package/entry_path.h"

#include <utility>

namespace respack {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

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
  // The stem ends at the first dot, so "nul.txt" and "Con.tar.gz" both match; with no dot, npos
  // makes substr take the whole part.
  const std::string stem = UpperAscii(part.substr(0, part.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // COM and LPT count only with one digit after them: "COM1" and "lpt9.log" are devices, "COM10"
  // and "COMX" are not.
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
    return stem[3] >= '0' && stem[3] <= '9';
  }
  return false;
}

// Why one part of a name may not be written; kNone when it may.
NameProblem CheckPart(const std::string& part) {
  for (char c : part) {
    if (static_cast<unsigned char>(c) < 0x20) return NameProblem::kControlCharacter;
  }
  // Never empty here: EntryNameToParts skips empty parts before it calls this.
  const char last = part.back();
  if (last == '.' || last == ' ') return NameProblem::kEndsInDotOrSpace;
  if (IsDeviceName(part)) return NameProblem::kDeviceName;
  return NameProblem::kNone;
}

NameVerdict Refused(NameProblem problem, std::string part = std::string()) {
  NameVerdict verdict;
  verdict.problem = problem;
  verdict.part = std::move(part);
  return verdict;
}

}  // namespace

NameVerdict EntryNameToParts(const std::string& name, std::vector<std::string>& parts) {
  parts.clear();
  if (name.empty()) return Refused(NameProblem::kEmpty);
  if (IsSeparator(name.front())) return Refused(NameProblem::kAbsolute);
  if (name.find(':') != std::string::npos) return Refused(NameProblem::kDriveOrStream);
  if (IsSeparator(name.back())) return Refused(NameProblem::kEndsInSeparator);

  size_t start = 0;
  // Using <= lets the part after the last separator be read; start then passes the size and the
  // loop stops.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    // Empty parts come from doubled separators, as in "a//b".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return Refused(NameProblem::kClimbsOut);
      parts.pop_back();
      continue;
    }
    const NameProblem problem = CheckPart(part);
    if (problem != NameProblem::kNone) return Refused(problem, part);
    parts.push_back(part);
  }
  // "a/..", "." and the like leave no file to write.
  const std::string lastPart = name.substr(name.find_last_of("\\/") + 1);
  // An empty parts list is not the only case: "a/b/.." leaves ["a"] yet names no file, so the last
  // part as spelled is checked too.
  if (parts.empty() || lastPart == "." || lastPart == "..")
    return Refused(NameProblem::kNoFileName);
  return NameVerdict();
}

NameVerdict SourcePrefixVerdict(const std::string& path, bool dotAllowed) {
  NameVerdict verdict;
  if (dotAllowed && path == ".") return verdict;
  if (path.empty()) {
    verdict.problem = NameProblem::kEmpty;
    return verdict;
  }
  // "C:\x" is as absolute as "/x"; a drive without a separator ("C:x") is refused below.
  const bool drivePath = path.size() > 2 && path[1] == ':' && IsSeparator(path[2]);
  if (IsSeparator(path.front()) || drivePath) {
    verdict.problem = NameProblem::kAbsolute;
    return verdict;
  }
  // Whatever ':' is left, as in "C:x" or "a:b", is refused.
  if (path.find(':') != std::string::npos) {
    verdict.problem = NameProblem::kDriveOrStream;
    return verdict;
  }
  // Empty parts from doubled separators pass here, but a "." or ".." part is refused wherever it
  // stands.
  for (size_t start = 0; start <= path.size();) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string part = path.substr(start, end - start);
    if (part == "." || part == "..") {
      verdict.problem = NameProblem::kDotPart;
      verdict.part = part;
      return verdict;
    }
    start = end + 1;
  }
  return verdict;
}

}  // namespace respack
