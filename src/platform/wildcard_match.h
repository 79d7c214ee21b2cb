// The wildcard rule of folder searches, as text alone: the POSIX folder search applies it to each
// name of a folder; Windows' own search applies the same rule itself.
#ifndef RESPACK_PLATFORM_WILDCARD_MATCH_H_
#define RESPACK_PLATFORM_WILDCARD_MATCH_H_

namespace respack {

namespace platform {

// True when `name` matches `pattern` by Windows' rule: '*' stands for any run of bytes (none
// included), '?' for any one byte, every other byte for itself, case counting. "*.*" matches every
// name, with or without a dot, as on Windows. Both arguments are non-null and zero-terminated.
bool MatchesWildcard(const char* pattern, const char* name);

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_WILDCARD_MATCH_H_
