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

// The longest package file the format allows: its offsets are signed 32-bit file positions, so a
// package, directory included, stays below 2 GiB.
constexpr uint64_t kLargestPackage = 0x7FFFFFFF;

// Position of the first record named exactly `name` (bytes compared, letter case counts), or
// directory.size() when there is none.
size_t IndexOfEntry(const std::vector<DirectoryEntry>& directory, const char* name);

// Bytes the directory takes in the file.
uint64_t DirectoryLength(const std::vector<DirectoryEntry>& directory);

// The length the package file has once `packedSize` more packed bytes are written at the data end
// under `name` and the directory is written after them: the data end, the new bytes, the
// directory of `directoryLength` bytes, and a new record unless `position` (IndexOfEntry's answer
// for `name`) holds one to replace. Answered in 64 bits, so that it cannot wrap.
uint64_t LengthAfterAdding(const PackageHeader& header, uint64_t directoryLength,
                           const std::vector<DirectoryEntry>& directory, size_t position,
                           const char* name, uint32_t packedSize);

// Records packed bytes just written at the data end under `name` at `position` (IndexOfEntry's
// answer): the record there, or a new one at the end of the directory, gets the data end as its
// offset and the given words; the data end grows by `packedSize` and `entryCount` follows the
// directory.
void RecordWrittenEntry(std::vector<DirectoryEntry>& directory, PackageHeader& header,
                        size_t position, const char* name, uint32_t flags, uint32_t size,
                        uint32_t packedSize);

// The position of the record that `name` designates: the last record named exactly `name`, or else
// the one the library's name index would serve for it (the last record whose normalized name
// matches). -1 when there is none.
int FindDesignatedEntry(const std::vector<DirectoryEntry>& directory, const std::string& name);

// Which records of `directory` a delete of `names` removes, one flag per record: for a plain name
// the record it designates (FindDesignatedEntry), for a pattern every record it matches, and with
// each such record every other record a host cannot tell from it (letter case and separator
// aside), so that no record of a deleted name stays to be served. The names and patterns that
// designate nothing go to `*unmatched`, in the order given.
std::vector<bool> ChooseDeletions(const std::vector<DirectoryEntry>& directory,
                                  const std::vector<std::string>& names,
                                  std::vector<std::string>* unmatched);

// A run of the data region that entries' packed bytes cover: [begin, end).
struct ByteRun {
  uint64_t begin = 0;
  uint64_t end = 0;
};
// The runs that the packed bytes of `directory` cover, merged where they touch or overlap, in file
// order. Bytes outside the data region, from the header's end to `dataEnd`, are not counted.
std::vector<ByteRun> LiveRuns(const std::vector<DirectoryEntry>& directory, uint64_t dataEnd);
// The bytes of the data region, from the header's end to `dataEnd`, that no packed bytes of
// `directory` cover (LiveRuns): those that replaced or deleted entries left behind.
uint64_t UnusedDataBytes(const std::vector<DirectoryEntry>& directory, uint64_t dataEnd);

// Every record in directory order, as the file holds them.
std::string EncodeDirectory(const std::vector<DirectoryEntry>& directory);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_DIRECTORY_LIST_H_
