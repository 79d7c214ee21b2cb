#include "source_paths.h"

#include <filesystem>
#include <system_error>

#include "entry_path.h"
#include "report.h"

namespace respack::tool {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
bool SamePart(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}
#else
bool SamePart(const std::string& a, const std::string& b) {
  return a == b;
}
#endif

}  // namespace

std::string SourceNameProblem(const std::string& path, bool dotAllowed) {
  if (dotAllowed && path == ".") return std::string();
  if (path.empty()) return "it is empty";
  // "C:\\x" is as absolute as "/x"; a drive without a separator ("C:x") is refused below.
  const bool drivePath = path.size() > 2 && path[1] == ':' && IsSeparator(path[2]);
  if (IsSeparator(path.front()) || drivePath) return "it is absolute";
  if (path.find(':') != std::string::npos) return "it holds a drive or ':'";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string part = path.substr(start, end - start);
    if (part == "." || part == "..") return "it holds a '" + part + "' part";
    start = end + 1;
  }
  return std::string();
}

bool LiesInside(const std::string& file, const std::string& folder) {
  std::error_code error;
  const fs::path fileAbsolute = fs::absolute(fs::path(file), error);
  if (error) return false;
  const fs::path folderAbsolute = fs::absolute(fs::path(folder), error);
  if (error) return false;
  const fs::path filePath = fs::weakly_canonical(fileAbsolute, error);
  if (error) return false;
  const fs::path folderPath = fs::weakly_canonical(folderAbsolute, error);
  if (error) return false;
  auto f = filePath.begin();
  for (auto d = folderPath.begin(); d != folderPath.end(); ++d, ++f) {
    if (f == filePath.end() || !SamePart(d->string(), f->string())) return false;
  }
  return true;
}

bool ChangeToSourceDirectory(const std::string& directory, std::string& packagePath) {
  std::error_code error;
  packagePath = fs::absolute(fs::path(packagePath), error).string();
  if (!error) fs::current_path(fs::path(directory), error);
  if (error) {
    ReportError(directory, "cannot change to this folder: " + error.message());
    return false;
  }
  return true;
}

}  // namespace respack::tool
