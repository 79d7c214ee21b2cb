/*
 * Matches entry names against glob patterns and chooses directory entries by a list of such
 * patterns. In a pattern, '*' matches any run of bytes and '?' matches any one byte. Other bytes
 * are compared after NormalizeNameByte. ChooseEntries also reports the patterns that matched
 * nothing.
 */
#include "name_pattern.h"

#include "manager/name_index.h"

namespace respack::tool {

bool IsNamePattern(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

bool MatchesNamePattern(const std::string& pattern, const std::string& name) {
  // Iterative matching with one backtrack point (the last '*'): linear in practice and never
  // exponential, whatever the pattern.
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::string::npos;  // just after the last '*' met
  size_t starName = 0;                // the name position that '*' is tried up to
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the pattern position after '*' and the name position, so that a later mismatch
      // can retry with the star taking one more byte.
      starAt = ++p;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || NormalizeNameByte(pattern[p]) == NormalizeNameByte(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string::npos) {
      // On a mismatch after a '*', the pattern restarts just past it and the star swallows one
      // more name byte. For pattern "a*c" and name "abc": 'c' fails against 'b', the star takes
      // 'b', and then 'c' matches 'c'.
      p = starAt;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<size_t> ChooseEntries(const std::vector<DirectoryEntry>& entries,
                                  const std::vector<std::string>& patterns,
                                  std::vector<std::string>& unmatched) {
  unmatched.clear();
  std::vector<size_t> chosen;
  // With no patterns, every entry starts out taken. Otherwise an entry is taken when any pattern
  // matches it. Every pattern is tried on every entry, so each matching pattern is marked used,
  // and each entry appears once in entry order.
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

}  // namespace respack::tool
