// The order an extraction on several threads keeps: which earlier entries each entry must wait
// for, so that the files and folders it leaves are those one thread would leave.
#ifndef RESPACK_AUTHORING_EXTRACT_ORDER_H_
#define RESPACK_AUTHORING_EXTRACT_ORDER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace respack {

namespace authoring {

// For each entry (by position in `parts`, each the folders and file name of an entry below the
// destination; empty for an entry that writes nothing), the positions of the earlier entries it
// must wait for: those that write the same file, a file where it needs a folder, or a file below
// a folder where it writes a file. Paths are compared as the most forgiving file system compares
// them (A-Z lowered), so that two entries that could land on one file never run at once.
std::vector<std::vector<size_t>> ExtractDependencies(
    const std::vector<std::vector<std::string>>& parts);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_EXTRACT_ORDER_H_
