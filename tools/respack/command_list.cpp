// respack list PACKAGE [PATTERN...]
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "name_pattern.h"
#include "package_contents.h"
#include "report.h"

namespace respack::tool {

int RunList(const std::vector<std::string>& operands) {
  const std::string& packagePath = operands[0];
  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;

  const std::vector<std::string> patterns(operands.begin() + 1, operands.end());
  std::vector<std::string> unmatched;
  const std::vector<size_t> chosen = ChooseEntries(directory.entries, patterns, unmatched);

  std::printf("%s\n", FormatSizeHeading().c_str());
  uint64_t totalSize = 0;
  uint64_t totalPacked = 0;
  for (size_t index : chosen) {
    const DirectoryEntry& entry = directory.entries[index];
    std::printf("%s\n",
                FormatSizeLine(entry.size, entry.packedSize, PrintableName(entry.name)).c_str());
    totalSize += entry.size;
    totalPacked += entry.packedSize;
  }
  std::string total = EntryCount(chosen.size());
  if (!patterns.empty()) total += " of " + std::to_string(directory.entries.size());
  if (directory.damage.empty()) total += DescribeUnusedBytes(UnusedBytes(reader, directory));
  std::printf("%s\n", FormatSizeLine(totalSize, totalPacked, total).c_str());
  if (Verbose()) {
    const PackageHeader& header = reader.Header();
    std::printf("%s: %llu bytes: header %u, data region %llu, directory at offset %u\n",
                PrintableName(packagePath).c_str(),
                static_cast<unsigned long long>(reader.FileSize()), kPackageHeaderSize,
                static_cast<unsigned long long>(header.directoryOffset - kPackageHeaderSize),
                header.directoryOffset);
  }
  for (const std::string& pattern : unmatched) {
    ReportError(packagePath, "no entry matches '" + PrintableName(pattern) + "'");
  }
  if (!directory.damage.empty()) {
    ReportError(packagePath, directory.damage);
    return kExitFailure;
  }
  return unmatched.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace respack::tool
