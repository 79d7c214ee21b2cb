#include "package_contents.h"

#include <algorithm>
#include <cstdint>

#include "manager/package_manager.h"
#include "report.h"

namespace respack::tool {

namespace {

std::string Describe(uint64_t value) {
  return std::to_string(value);
}

}  // namespace

bool ReadPackage(const std::string& path, CMappedPackage& reader, PackageDirectory& directory,
                 std::string& reason) {
  directory = PackageDirectory();
  if (!reader.Open(path.c_str())) {
    reason = DescribeUnreadableFile(path);
    return false;
  }
  const uint32_t fileSize = reader.FileSize();
  if (fileSize < kPackageHeaderSize) {
    reason = "not a package: " + Describe(fileSize) + " bytes, shorter than the " +
             Describe(kPackageHeaderSize) + "-byte header";
    return false;
  }
  const PackageHeader& header = reader.Header();
  // Every writer puts the tag first; a file without it (a zip, a tar, a text) is some other kind
  // of file, and its other header words mean nothing.
  if (header.packageTag != kPackageTag) {
    reason = "not a package";
    return false;
  }
  if (header.entryCount < 0) {
    reason = "damaged header: negative entry count " + std::to_string(header.entryCount);
    return false;
  }
  if (header.directoryOffset < kPackageHeaderSize || header.directoryOffset > fileSize) {
    reason = "damaged header: the directory offset " + Describe(header.directoryOffset) +
             " lies outside the file (" + Describe(fileSize) + " bytes)";
    return false;
  }

  // Each record is checked to end inside the file; the reader alone keeps stale words for a record
  // cut off by the end of the file.
  uint64_t position = header.directoryOffset;
  for (int32_t index = 0; index < header.entryCount; ++index) {
    DirectoryEntry entry;
    const bool found = index == 0 ? reader.FirstEntry(entry) : reader.NextEntry(entry);
    const uint64_t end = position + kDirectoryRecordFixedSize + entry.name.size();
    if (!found || end > fileSize) {
      directory.damage = "damaged directory: record " + std::to_string(index + 1) + " of " +
                         std::to_string(header.entryCount) + " runs past the end of the file";
      break;
    }
    position = end;
    directory.entries.push_back(std::move(entry));
  }
  return true;
}

bool ReadPackageOrReport(const std::string& path, CMappedPackage& reader,
                         PackageDirectory& directory) {
  std::string reason;
  if (ReadPackage(path, reader, directory, reason)) return true;
  ReportError(path, reason);
  return false;
}

bool InflateEntry(CMappedPackage& reader, const DirectoryEntry& entry,
                  std::vector<unsigned char>& content, std::string& reason) {
  const uint64_t dataEnd = reader.Header().directoryOffset;
  if (entry.offset < kPackageHeaderSize || uint64_t(entry.offset) + entry.packedSize > dataEnd) {
    reason = "its packed bytes (" + Describe(entry.packedSize) + " at offset " +
             Describe(entry.offset) + ") lie outside the data region";
    return false;
  }
  if (entry.size > uint64_t(entry.packedSize) * kMaxInflateRatio) {
    reason = "its recorded size of " + Describe(entry.size) + " bytes cannot come from " +
             Describe(entry.packedSize) + " packed bytes";
    return false;
  }
  content.assign(size_t(entry.size), 0);
  // The tool inflates from one thread: one decompressor serves every entry of a run.
  static CEntryInflater inflater;
  const InflateStatus status =
      reader.ReadEntry(inflater, content.data(), entry.size, entry.offset, entry.packedSize);
  switch (status) {
    case InflateStatus::kOk:
      break;
    case InflateStatus::kShortOutput:
      reason = "it inflates to fewer bytes than the recorded " + Describe(entry.size);
      return false;
    case InflateStatus::kLongOutput:
      reason = "it inflates to more bytes than the recorded " + Describe(entry.size);
      return false;
    default:
      reason = std::string("its packed bytes do not inflate: ") + DescribeInflateStatus(status);
      return false;
  }
  return true;
}

int FindDesignatedEntry(const std::vector<DirectoryEntry>& entries, const std::string& name) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) return int(i);
  }
  const std::string key = CPackageManager::NormalizeEntryName(name.c_str());
  if (key.empty()) return -1;
  for (size_t i = entries.size(); i-- > 0;) {
    if (CPackageManager::NormalizeEntryName(entries[i].name.c_str()) == key) return int(i);
  }
  return -1;
}

std::vector<ByteRun> LiveRuns(const std::vector<DirectoryEntry>& entries, uint64_t dataEnd) {
  std::vector<ByteRun> runs;
  for (const DirectoryEntry& entry : entries) {
    const uint64_t begin = std::max<uint64_t>(entry.offset, kPackageHeaderSize);
    const uint64_t end = std::min<uint64_t>(uint64_t(entry.offset) + entry.packedSize, dataEnd);
    if (begin < end) runs.push_back({begin, end});
  }
  std::sort(runs.begin(), runs.end(),
            [](const ByteRun& a, const ByteRun& b) { return a.begin < b.begin; });
  std::vector<ByteRun> merged;
  for (const ByteRun& run : runs) {
    if (!merged.empty() && run.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, run.end);
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

uint64_t UnusedBytes(const CMappedPackage& reader, const PackageDirectory& directory) {
  const uint64_t dataEnd = reader.Header().directoryOffset;
  uint64_t used = kPackageHeaderSize;
  for (const ByteRun& run : LiveRuns(directory.entries, dataEnd)) used += run.end - run.begin;
  uint64_t directoryEnd = dataEnd;
  for (const DirectoryEntry& entry : directory.entries) {
    directoryEnd += kDirectoryRecordFixedSize + entry.name.size();
  }
  used += directoryEnd - dataEnd;
  const uint64_t fileSize = reader.FileSize();
  return fileSize > used ? fileSize - used : 0;
}

}  // namespace respack::tool
