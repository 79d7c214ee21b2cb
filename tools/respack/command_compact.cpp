// respack compact PACKAGE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "command_line.h"
#include "commands.h"
#include "package_contents.h"
#include "package_replacement.h"
#include "platform/platform.h"
#include "report.h"

namespace respack::tool {

namespace {

constexpr size_t kCopyChunk = 1 << 20;
constexpr long kLongestSkip = 1L << 30;  // fseek takes a long, 32 bits on Windows

// Moves `file` forward by `bytes` from where it stands.
bool Skip(std::FILE* file, uint64_t bytes) {
  while (bytes > 0) {
    const long step = bytes > uint64_t(kLongestSkip) ? kLongestSkip : long(bytes);
    if (std::fseek(file, step, SEEK_CUR) != 0) return false;
    bytes -= uint64_t(step);
  }
  return true;
}

// Copies `bytes` from `from` to `to`, both at their current positions.
bool Copy(std::FILE* from, std::FILE* to, uint64_t bytes, unsigned char* buffer) {
  while (bytes > 0) {
    const size_t chunk = bytes > kCopyChunk ? kCopyChunk : size_t(bytes);
    if (std::fread(buffer, 1, chunk, from) != chunk) return false;
    if (std::fwrite(buffer, 1, chunk, to) != chunk) return false;
    bytes -= chunk;
  }
  return true;
}

// The new offset of a byte at `offset` of the old data region, once the runs are packed together.
uint64_t MovedOffset(const std::vector<ByteRun>& runs, const std::vector<uint64_t>& newBegins,
                     uint64_t offset) {
  for (size_t i = 0; i < runs.size(); ++i) {
    if (offset >= runs[i].begin && offset < runs[i].end) {
      return newBegins[i] + (offset - runs[i].begin);
    }
  }
  return kPackageHeaderSize;  // only an empty entry lies in no run
}

// Writes the compacted package: the header, the live runs back to back in file order (so records
// that shared bytes still share them), then the directory in its old order with the new offsets.
bool WriteCompacted(const std::string& from, const std::string& to, const PackageHeader& oldHeader,
                    const std::vector<DirectoryEntry>& entries, std::string& reason) {
  const std::vector<ByteRun> runs = LiveRuns(entries, oldHeader.directoryOffset);
  std::vector<uint64_t> newBegins;
  uint64_t position = kPackageHeaderSize;
  for (const ByteRun& run : runs) {
    newBegins.push_back(position);
    position += run.end - run.begin;
  }
  PackageHeader header = oldHeader;
  header.directoryOffset = uint32_t(position);
  std::string directory;
  for (DirectoryEntry entry : entries) {
    entry.offset = uint32_t(MovedOffset(runs, newBegins, entry.offset));
    AppendDirectoryRecord(entry, directory);
  }
  header.directorySize = uint32_t(directory.size());
  unsigned char encoded[kPackageHeaderSize];
  EncodePackageHeader(header, encoded);

  std::FILE* in = platform::OpenStdioFile(from.c_str(), "rb");
  if (in == nullptr) {
    reason = from + ": cannot be opened for reading (" + platform::LastErrorText() + ")";
    return false;
  }
  std::FILE* out = platform::OpenStdioFile(to.c_str(), "wb");
  if (out == nullptr) {
    reason = to + ": cannot be created (" + platform::LastErrorText() + ")";
    std::fclose(in);
    return false;
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyChunk]);
  bool ok = std::fwrite(encoded, 1, sizeof(encoded), out) == sizeof(encoded);
  uint64_t at = 0;
  for (size_t i = 0; ok && i < runs.size(); ++i) {
    ok = Skip(in, runs[i].begin - at) && Copy(in, out, runs[i].end - runs[i].begin, buffer.get());
    at = runs[i].end;
  }
  ok = ok && std::fwrite(directory.data(), 1, directory.size(), out) == directory.size();
  const std::string writeError = platform::LastErrorText();
  ok = std::fclose(out) == 0 && ok;
  std::fclose(in);
  if (!ok) reason = to + ": cannot be written (" + writeError + ")";
  return ok;
}

}  // namespace

int RunCompact(const std::vector<std::string>& operands) {
  const std::string& packagePath = operands[0];
  PackageDirectory directory;
  uint64_t oldSize = 0;
  uint64_t unused = 0;
  PackageHeader header;
  {
    CMappedPackage reader;
    if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;
    if (!directory.damage.empty()) {
      ReportError(packagePath, directory.damage + "; not compacting it");
      return kExitFailure;
    }
    // Every entry must be readable before its bytes are moved: a damaged one could not be told
    // apart from the bytes around it.
    std::vector<unsigned char> content;
    std::string reason;
    for (const DirectoryEntry& entry : directory.entries) {
      if (!InflateEntry(reader, entry, content, reason)) {
        ReportError(packagePath,
                    "entry '" + entry.name + "' is damaged: " + reason + "; not compacting it");
        return kExitFailure;
      }
    }
    oldSize = reader.FileSize();
    unused = UnusedBytes(reader, directory);
    header = reader.Header();
  }

  CPackageReplacement replacement(packagePath);
  std::string reason;
  if (!replacement.CheckPackageWritable(reason) || !replacement.ChooseTemporary(reason) ||
      !WriteCompacted(packagePath, replacement.TemporaryPath(), header, directory.entries,
                      reason)) {
    ReportError(packagePath, reason + "; the package is unchanged");
    return kExitFailure;
  }

  // The new package counts only when it lists the same records and every entry inflates.
  {
    CMappedPackage reader;
    PackageDirectory compacted;
    bool checked = ReadPackage(replacement.TemporaryPath(), reader, compacted, reason) &&
                   compacted.damage.empty() && compacted.entries.size() == directory.entries.size();
    std::vector<unsigned char> content;
    for (size_t i = 0; checked && i < compacted.entries.size(); ++i) {
      const DirectoryEntry& entry = compacted.entries[i];
      const DirectoryEntry& old = directory.entries[i];
      checked = entry.name == old.name && entry.size == old.size &&
                entry.packedSize == old.packedSize && entry.flags == old.flags &&
                InflateEntry(reader, entry, content, reason);
    }
    if (!checked) {
      ReportError(packagePath,
                  "the compacted package does not hold the same entries; the "
                  "package is unchanged");
      return kExitFailure;
    }
  }
  if (!replacement.Commit(reason)) {
    ReportError(packagePath, reason);
    return kExitFailure;
  }
  if (Chatty()) {
    std::printf("%s: %s, %llu bytes before, %llu bytes reclaimed\n", packagePath.c_str(),
                EntryCount(directory.entries.size()).c_str(), (unsigned long long)oldSize,
                (unsigned long long)unused);
  }
  return kExitSuccess;
}

}  // namespace respack::tool
