#include "screening_packer.h"

#include "manager/package_manager.h"
#include "package_replacement.h"

namespace respack::tool {

namespace {

// The last part of a path, after its last '\' or '/'.
std::string FileNameOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

const char* CScreeningPacker::TemporaryFileReason() {
  return "a temporary file left by an interrupted respack command, not packed";
}

void CScreeningPacker::Begin(const authoring::BuildPlan& plan) {
  packed_.clear();
  reasons_.clear();
  inner_.Begin(plan);
}

authoring::BuildEntry CScreeningPacker::Take(size_t index) {
  authoring::BuildEntry entry = inner_.Take(index);
  if (dropLeadingDot_ && entry.name.size() > 2 && entry.name[0] == '.' &&
      (entry.name[1] == '\\' || entry.name[1] == '/')) {
    entry.name.erase(0, 2);
  }
  if (entry.leftOutReason != nullptr) return entry;
  if (IsReplacementTemporaryName(FileNameOf(entry.name))) {
    entry.packed = authoring::PackedFile();
    entry.leftOutReason = TemporaryFileReason();
    return entry;
  }
  // A host looks names up ignoring the letter case of A-Z and the kind of separator, so of two
  // names that differ only so it could ever see just one.
  const std::string key = CPackageManager::NormalizeEntryName(entry.name.c_str());
  const auto found = packed_.find(key);
  if (found != packed_.end()) {
    reasons_.push_back("a host could not tell its name from '" + found->second +
                       "', already packed (names differ only in letter case or separators)");
    entry.packed = authoring::PackedFile();
    entry.leftOutReason = reasons_.back().c_str();
    return entry;
  }
  packed_.emplace(key, entry.name);
  return entry;
}

void CScreeningPacker::End() {
  inner_.End();
}

}  // namespace respack::tool
