// The wildcard rule, as text alone: the POSIX folder search applies it to each name of a folder
// (Windows' own search applies the same rule itself), and the patterns of entry names use the same
// loop with their own rule for which bytes are alike (package/name_pattern.h).
#ifndef RESPACK_PLATFORM_WILDCARD_MATCH_H_
#define RESPACK_PLATFORM_WILDCARD_MATCH_H_

#include <cstddef>

namespace respack {

namespace platform {

// True when `name` matches `pattern` by Windows' rule: '*' stands for any run of bytes (none
// included), '?' for any one byte, every other byte for itself, case counting. "*.*" matches every
// name, with or without a dot, as on Windows. Both arguments are non-null and zero-terminated.
bool MatchesWildcard(const char* pattern, const char* name);

// The loop behind every wildcard match: whether the `nameLength` bytes at `name` match the
// `patternLength` bytes at `pattern`, '*' standing for any run of bytes (none included), '?' for
// any one byte, and any other pattern byte for a name byte that `alike(patternByte, nameByte)`
// accepts. One pass with backtracking to the last '*': linear in practice, never exponential.
template <class Alike>
bool MatchWildcardBytes(const char* pattern, size_t patternLength, const char* name,
                        size_t nameLength, Alike&& alike) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = patternLength + 1;  // just after the last '*' met; none yet
  size_t starName = 0;                // the name position that '*' is tried up to
  while (n < nameLength) {
    if (p < patternLength && pattern[p] == '*') {
      starAt = ++p;
      starName = n;
    } else if (p < patternLength && (pattern[p] == '?' || alike(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starAt <= patternLength) {
      p = starAt;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < patternLength && pattern[p] == '*') ++p;
  return p == patternLength;
}

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_WILDCARD_MATCH_H_
