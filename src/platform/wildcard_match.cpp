/*
 * Applies the shared wildcard loop to zero-terminated strings, comparing bytes exactly.
 */
#include "platform/wildcard_match.h"

#include <cstring>

namespace respack {

namespace platform {

bool MatchesWildcard(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Bytes are alike only when equal, so letter case counts.
  return MatchWildcardBytes(pattern, std::strlen(pattern), name, std::strlen(name),
                            [](char a, char b) { return a == b; });
}

}  // namespace platform

}  // namespace respack
