/*
 * Chooses directory entries by wildcard patterns. MatchesNamePattern gives the wildcard walk to
 * the platform matcher, comparing bytes after NormalizeNameByte. ChooseEntries tries every pattern
 * on every entry, marks matched entries and used patterns, then collects both in their original
 * order.
 */
#include "package/name_pattern.h"

#include "package/entry_name.h"
#include "platform/wildcard_match.h"

namespace respack {

bool IsNamePattern(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

bool MatchesNamePattern(const std::string& pattern, const std::string& name) {
  return platform::MatchWildcardBytes(
      pattern.data(), pattern.size(), name.data(), name.size(),
      [](char a, char b) { return NormalizeNameByte(a) == NormalizeNameByte(b); });
}

std::vector<size_t> ChooseEntries(const std::vector<DirectoryEntry>& entries,
                                  const std::vector<std::string>& patterns,
                                  std::vector<std::string>& unmatched) {
  unmatched.clear();
  std::vector<size_t> chosen;
  // Entries start out taken exactly when there are no patterns. Then the loops never run and every
  // entry is chosen; otherwise only a match marks an entry.
  std::vector<bool> taken(entries.size(), patterns.empty());
  std::vector<bool> used(patterns.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t k = 0; k < patterns.size(); ++k) {
      if (MatchesNamePattern(patterns[k], entries[i].name)) {
        taken[i] = true;
        used[k] = true;
      }
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (taken[i]) chosen.push_back(i);
  }
  for (size_t k = 0; k < patterns.size(); ++k) {
    if (!used[k]) unmatched.push_back(patterns[k]);
  }
  return chosen;
}

}  // namespace respack
