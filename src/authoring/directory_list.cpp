/*
 * Keeps a package's directory as a vector of records and derives what the writers need from it:
 * lookup by exact or normalized name, the file length after an append, the update after packed
 * bytes are written, the encoded directory, and which records a delete removes. The header's
 * directoryOffset serves as the data end. RecordWrittenEntry gives it to the entry and then
 * advances it, so bytes must already be written there. LiveRuns and UnusedDataBytes measure the
 * data bytes that no record covers.
 */
#include "authoring/directory_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "package/name_pattern.h"
#include "platform/platform.h"

namespace respack {

namespace authoring {

size_t IndexOfEntry(const std::vector<DirectoryEntry>& directory, const char* name) {
  size_t position = 0;
  while (position < directory.size() && directory[position].name != name) ++position;
  return position;
}

uint64_t DirectoryLength(const std::vector<DirectoryEntry>& directory) {
  uint64_t length = 0;
  for (const DirectoryEntry& entry : directory) {
    length += kDirectoryRecordFixedSize + entry.name.size();
  }
  return length;
}

uint64_t LengthAfterAdding(const PackageHeader& header, uint64_t directoryLength,
                           const std::vector<DirectoryEntry>& directory, size_t position,
                           const char* name, uint32_t packedSize) {
  // A replaced record keeps its name, so the directory's length stays the same; a new one adds the
  // fixed part plus the name, e.g. fixed size F plus 5 for "a.txt".
  const uint64_t newRecord =
      position < directory.size() ? 0 : kDirectoryRecordFixedSize + uint64_t(std::strlen(name));
  return uint64_t(header.directoryOffset) + packedSize + directoryLength + newRecord;
}

void RecordWrittenEntry(std::vector<DirectoryEntry>& directory, PackageHeader& header,
                        size_t position, const char* name, uint32_t flags, uint32_t size,
                        uint32_t packedSize) {
  // Any position at or past the end becomes an append, so IndexOfEntry's not-found answer can be
  // passed straight in.
  if (position >= directory.size()) {
    position = directory.size();
    directory.emplace_back();
    directory.back().name = name;
  }
  DirectoryEntry& entry = directory[position];
  entry.flags = flags;
  // The offset is the old data end, taken before the header advances below; swapping these steps
  // would point the entry past its own bytes.
  entry.offset = header.directoryOffset;
  entry.size = size;
  entry.packedSize = packedSize;
  header.directoryOffset += packedSize;
  // entryCount follows the vector, so a replace leaves it unchanged and an append adds one.
  header.entryCount = int32_t(directory.size());
}

std::string EncodeDirectory(const std::vector<DirectoryEntry>& directory) {
  std::string bytes;
  bytes.reserve(size_t(DirectoryLength(directory)));
  for (const DirectoryEntry& entry : directory) AppendDirectoryRecord(entry, bytes);
  return bytes;
}

int FindDesignatedEntry(const std::vector<DirectoryEntry>& directory, const std::string& name) {
  // The last record of the exact name, as the last record of a normalized name is the one served.
  for (size_t i = directory.size(); i-- > 0;) {
    if (directory[i].name == name) return int(i);
  }
  const std::string key = NormalizeEntryName(name.c_str());
  // When normalization yields an empty key, the normalized search is skipped and -1 is returned.
  if (key.empty()) return -1;
  for (size_t i = directory.size(); i-- > 0;) {
    if (NormalizeEntryName(directory[i].name.c_str()) == key) return int(i);
  }
  return -1;
}

std::vector<bool> ChooseDeletions(const std::vector<DirectoryEntry>& directory,
                                  const std::vector<std::string>& names,
                                  std::vector<std::string>* unmatched) {
  unmatched->clear();
  std::unordered_set<std::string> keys;
  for (const std::string& name : names) {
    std::vector<size_t> matches;
    if (IsNamePattern(name)) {
      std::vector<std::string> none;
      matches = ChooseEntries(directory, {name}, none);
    } else if (FindDesignatedEntry(directory, name) >= 0) {
      matches.push_back(size_t(FindDesignatedEntry(directory, name)));
    }
    if (matches.empty()) unmatched->push_back(name);
    // The normalized keys are collected here, so the loop below removes every record sharing a key
    // with a match, not only the match itself.
    for (size_t index : matches) keys.insert(NormalizeEntryName(directory[index].name.c_str()));
  }
  std::vector<bool> removed(directory.size(), false);
  for (size_t i = 0; i < directory.size(); ++i) {
    removed[i] = keys.count(NormalizeEntryName(directory[i].name.c_str())) > 0;
  }
  return removed;
}

std::vector<ByteRun> LiveRuns(const std::vector<DirectoryEntry>& directory, uint64_t dataEnd) {
  std::vector<ByteRun> runs;
  for (const DirectoryEntry& entry : directory) {
    // Clamping to the header's end and to dataEnd drops bytes outside the data region, and a run
    // left empty is skipped.
    const uint64_t begin = std::max<uint64_t>(entry.offset, kPackageHeaderSize);
    const uint64_t end = std::min<uint64_t>(uint64_t(entry.offset) + entry.packedSize, dataEnd);
    if (begin < end) runs.push_back({begin, end});
  }
  std::sort(runs.begin(), runs.end(),
            [](const ByteRun& a, const ByteRun& b) { return a.begin < b.begin; });
  std::vector<ByteRun> merged;
  for (const ByteRun& run : runs) {
    // Touching or overlapping runs merge in sorted order, e.g. [10,20) and [20,30) become [10,30),
    // and [15,20) after [10,25) leaves [10,25).
    if (!merged.empty() && run.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, run.end);
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

uint64_t UnusedDataBytes(const std::vector<DirectoryEntry>& directory, uint64_t dataEnd) {
  uint64_t used = 0;
  for (const ByteRun& run : LiveRuns(directory, dataEnd)) used += run.end - run.begin;
  const uint64_t data = dataEnd > kPackageHeaderSize ? dataEnd - kPackageHeaderSize : 0;
  // Both subtractions are guarded to give 0 instead of wrapping; e.g. with a region of 100 data
  // bytes and runs covering 60, the answer is 40.
  return data > used ? data - used : 0;
}

}  // namespace authoring

}  // namespace respack
