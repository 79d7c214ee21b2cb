// respack verify PACKAGE
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "package_contents.h"
#include "report.h"

namespace respack::tool {

int RunVerify(const std::vector<std::string>& operands) {
  const std::string& packagePath = operands[0];
  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;

  size_t damaged = 0;
  std::string reason;
  std::vector<unsigned char> content;
  for (const DirectoryEntry& entry : directory.entries) {
    if (!InflateEntry(reader, entry, content, reason)) {
      ReportError(packagePath, "entry '" + PrintableName(entry.name) + "' is damaged: " + reason);
      ++damaged;
    }
  }
  if (!directory.damage.empty()) ReportError(packagePath, directory.damage);

  std::string summary = packagePath + ": " + EntryCount(directory.entries.size()) + " checked, ";
  const bool intact = damaged == 0 && directory.damage.empty();
  if (intact) {
    summary += "all intact";
    summary += DescribeUnusedBytes(UnusedBytes(reader, directory));
  } else {
    summary += std::to_string(damaged) + " damaged";
    if (!directory.damage.empty()) summary += ", and the directory is damaged";
  }
  Say(summary);
  return intact ? kExitSuccess : kExitFailure;
}

}  // namespace respack::tool
