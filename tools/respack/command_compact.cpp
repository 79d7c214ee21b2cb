// respack compact PACKAGE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "command_line.h"
#include "commands.h"
#include "package_contents.h"
#include "package_replacement.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "report.h"

namespace respack::tool {

namespace {

constexpr uint32_t kCopyChunk = 1 << 20;

// Copies `bytes` from `from` to `to`, both at their current positions.
respack::Status Copy(platform::File& from, platform::File& to, uint64_t bytes,
                     unsigned char* buffer) {
  while (bytes > 0) {
    const uint32_t chunk = bytes > kCopyChunk ? kCopyChunk : uint32_t(bytes);
    respack::Status status = from.ReadExactly(buffer, chunk);
    if (status.ok()) status = to.Write(buffer, chunk);
    if (!status.ok()) return status;
    bytes -= chunk;
  }
  return respack::Status();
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
// Reads and writes through `system`; the failing operation's status otherwise.
respack::Status WriteCompacted(const std::string& from, const std::string& to,
                               const PackageHeader& oldHeader,
                               const std::vector<DirectoryEntry>& entries,
                               platform::FileSystem& system) {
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

  std::unique_ptr<platform::File> in;
  respack::Status status = system.OpenForReading(from.c_str(), &in);
  if (!status.ok()) return status;
  std::unique_ptr<platform::File> out;
  status = system.CreateEmpty(to.c_str(), &out);
  if (!status.ok()) return status;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyChunk]);
  status = out->Write(encoded, uint32_t(sizeof(encoded)));
  // Offsets in a package are below 4 GiB (its header holds them in 32 bits).
  for (size_t i = 0; status.ok() && i < runs.size(); ++i) {
    status = in->SeekTo(uint32_t(runs[i].begin));
    if (status.ok()) status = Copy(*in, *out, runs[i].end - runs[i].begin, buffer.get());
  }
  if (status.ok()) status = out->Write(directory.data(), uint32_t(directory.size()));
  const respack::Status closed = out->Close();
  return status.ok() ? closed : status;
}

// Why writing the compacted package failed, in the tool's words.
std::string CompactFailure(const respack::Status& status, const std::string& from) {
  const std::string system = status.osError() != 0
                                 ? platform::ErrorNumberText(status.osError())
                                 : std::string(respack::DescribeStatusCode(status.code()));
  if (status.subject() == from) return from + ": cannot be read (" + system + ")";
  return status.subject() + ": cannot be written (" + system + ")";
}

}  // namespace

int RunCompact(const std::vector<std::string>& operands) {
  return RunCompact(operands, CommandOptions());
}

int RunCompact(const std::vector<std::string>& operands, const CommandOptions& options) {
  platform::FileSystem& system = FileSystemOf(options);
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

  CPackageReplacement replacement(packagePath, system);
  respack::Status prepared = replacement.CheckPackageWritable();
  if (prepared.ok()) prepared = replacement.ChooseTemporary();
  if (!prepared.ok()) {
    ReportError(packagePath, replacement.Describe(prepared) + "; the package is unchanged");
    return kExitFailure;
  }
  const respack::Status written =
      WriteCompacted(packagePath, replacement.TemporaryPath(), header, directory.entries, system);
  if (!written.ok()) {
    ReportError(packagePath, CompactFailure(written, packagePath) + "; the package is unchanged");
    return kExitFailure;
  }
  std::string reason;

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
  const respack::Status committed = replacement.Commit();
  if (!committed.ok()) {
    ReportError(packagePath, replacement.Describe(committed));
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
