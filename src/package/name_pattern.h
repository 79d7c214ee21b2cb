// Choosing entries by name or by pattern: the patterns of list, cat, extract, delete and --exclude.
#ifndef RESPACK_PACKAGE_NAME_PATTERN_H_
#define RESPACK_PACKAGE_NAME_PATTERN_H_

#include <string>
#include <vector>

#include "package/package_format.h"

namespace respack {

// True when `text` holds a wildcard, '*' or '?'.
bool IsNamePattern(const std::string& text);

// Whether the entry name `name` matches `pattern`, compared the way the library looks names up:
// letter case of A-Z does not count and '\' and '/' are the same byte. '*' stands for any run of
// bytes, separators included (so 'sprites\*.img' also matches 'sprites\big\a.img'), and '?' for
// any one byte. A pattern without wildcards matches the one name it spells.
bool MatchesNamePattern(const std::string& pattern, const std::string& name);

// The positions of the entries that any of `patterns` matches, in directory order, each once.
// Every pattern must match at least one entry: for those that match none, `unmatched` lists them
// (in the order given). With no patterns, every entry is chosen.
std::vector<size_t> ChooseEntries(const std::vector<DirectoryEntry>& entries,
                                  const std::vector<std::string>& patterns,
                                  std::vector<std::string>& unmatched);

}  // namespace respack

#endif  // RESPACK_PACKAGE_NAME_PATTERN_H_
