#include "authoring/screening_packer.h"

#include <utility>

#include "package/entry_name.h"
#include "package/name_pattern.h"
#include "platform/file_replacement.h"

namespace respack::authoring {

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

const char* CScreeningPacker::ExcludedReason() {
  return "excluded by --exclude";
}

void CScreeningPacker::Exclude(std::vector<std::string> patterns) {
  patterns_ = std::move(patterns);
  patternUsed_.assign(patterns_.size(), false);
}

std::string CScreeningPacker::EntryNameOf(const std::string& path, bool dropLeadingDot) {
  if (dropLeadingDot && path.size() > 2 && path[0] == '.' && (path[1] == '\\' || path[1] == '/')) {
    return path.substr(2);
  }
  return path;
}

bool CScreeningPacker::MatchExcluded(const std::string& name) {
  bool matched = false;
  for (size_t k = 0; k < patterns_.size(); ++k) {
    if (MatchesNamePattern(patterns_[k], name)) matched = patternUsed_[k] = true;
  }
  return matched;
}

bool CScreeningPacker::ExcludesPath(const std::string& path) {
  return MatchExcluded(EntryNameOf(path));
}

std::vector<std::string> CScreeningPacker::UnusedPatterns() const {
  std::vector<std::string> unused;
  for (size_t k = 0; k < patterns_.size(); ++k) {
    if (!patternUsed_[k]) unused.push_back(patterns_[k]);
  }
  return unused;
}

void CScreeningPacker::Begin(const BuildPlan& plan) {
  packed_.clear();
  reasons_.clear();
  excluded_.assign(plan.steps.size(), false);
  bool anyExcluded = false;
  for (size_t i = 0; i < plan.steps.size() && !patterns_.empty(); ++i) {
    if (plan.steps[i].IsFile() && MatchExcluded(EntryNameOf(plan.steps[i].path))) {
      excluded_[i] = anyExcluded = true;
    }
  }
  if (!anyExcluded) {
    inner_.Begin(plan);
    return;
  }
  // The inner packer sees the excluded files as steps left out, so it neither reads nor packs
  // them (a parallel packer would otherwise pack them ahead).
  screenedPlan_ = plan;
  for (size_t i = 0; i < excluded_.size(); ++i) {
    if (excluded_[i]) screenedPlan_.steps[i].leftOutReason = ExcludedReason();
  }
  inner_.Begin(screenedPlan_);
}

BuildEntry CScreeningPacker::Take(size_t index) {
  if (index < excluded_.size() && excluded_[index]) {
    BuildEntry entry;
    entry.name = EntryNameOf(screenedPlan_.steps[index].path);
    entry.leftOutReason = ExcludedReason();
    return entry;
  }
  BuildEntry entry = inner_.Take(index);
  entry.name = EntryNameOf(entry.name);
  if (entry.leftOutReason != nullptr) return entry;
  if (platform::IsTemporaryFileName(FileNameOf(entry.name).c_str())) {
    entry.packed = PackedFile();
    entry.leftOutReason = TemporaryFileReason();
    return entry;
  }
  // A host looks names up ignoring the letter case of A-Z and the kind of separator, so of two
  // names that differ only so it could ever see just one.
  const std::string key = NormalizeEntryName(entry.name.c_str());
  const auto found = packed_.find(key);
  if (found != packed_.end()) {
    reasons_.push_back("a host could not tell its name from '" + found->second +
                       "', already packed (names differ only in letter case or separators)");
    entry.packed = PackedFile();
    entry.leftOutReason = reasons_.back().c_str();
    return entry;
  }
  packed_.emplace(key, entry.name);
  return entry;
}

void CScreeningPacker::End() {
  inner_.End();
  screenedPlan_ = BuildPlan();
}

}  // namespace respack::authoring
