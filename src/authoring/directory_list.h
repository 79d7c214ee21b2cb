// The in-memory directory both package writers keep: finding a record by name, recording packed
// bytes that were just written, and the directory's bytes as they go into the file.
#ifndef RESPACK_AUTHORING_DIRECTORY_LIST_H_
#define RESPACK_AUTHORING_DIRECTORY_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "package/entry_name.h"
#include "package/package_format.h"

namespace respack {

namespace authoring {

// True when `packedSize` more bytes can follow the data end and still lie below 2 GiB.
bool FitsAfterDataEnd(const PackageHeader& header, uint32_t packedSize);

// Position of the first record named exactly `name` (bytes compared, letter case counts), or
// directory.size() when there is none.
size_t IndexOfEntry(const std::vector<DirectoryEntry>& directory, const char* name);

// Records packed bytes just written at the data end under `name`: the record of that name, or a
// new one at the end of the directory, gets the data end as its offset and the given words; the
// data end grows by `packedSize` and `entryCount` follows the directory.
void RecordWrittenEntry(std::vector<DirectoryEntry>& directory, PackageHeader& header,
                        const char* name, uint32_t flags, uint32_t size, uint32_t packedSize);

// Every record in directory order, as the file holds them.
std::string EncodeDirectory(const std::vector<DirectoryEntry>& directory);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_DIRECTORY_LIST_H_
