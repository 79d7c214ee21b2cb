#include "authoring/extract_order.h"

#include <map>

namespace respack {

namespace authoring {

namespace {

// The key of the path of the first `count` parts, A-Z lowered.
std::string PathKey(const std::vector<std::string>& parts, size_t count) {
  std::string key;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) key += '/';
    for (char c : parts[i]) key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

std::vector<std::vector<size_t>> ExtractDependencies(
    const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::vector<size_t>> waits(parts.size());
  std::map<std::string, size_t> lastFile;    // path -> the last entry written as that file
  std::map<std::string, size_t> lastFolder;  // path -> the last entry that needed it as a folder
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;  // writes nothing
    const std::string file = PathKey(parts[i], parts[i].size());
    auto found = lastFile.find(file);
    if (found != lastFile.end()) waits[i].push_back(found->second);
    found = lastFolder.find(file);
    if (found != lastFolder.end()) waits[i].push_back(found->second);
    for (size_t depth = 1; depth < parts[i].size(); ++depth) {
      const std::string folder = PathKey(parts[i], depth);
      found = lastFile.find(folder);
      if (found != lastFile.end()) waits[i].push_back(found->second);
      lastFolder[folder] = i;
    }
    lastFile[file] = i;
  }
  return waits;
}

}  // namespace authoring

}  // namespace respack
