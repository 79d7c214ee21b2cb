// respack verify [--json] PACKAGE
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "json_output.h"
#include "package_contents.h"
#include "report.h"

namespace respack::tool {

int RunVerify(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;

  size_t damaged = 0;
  CEntryInflater inflater;  // one decompressor for every entry
  std::vector<unsigned char> content;
  nlohmann::ordered_json damagedEntries = nlohmann::ordered_json::array();
  for (const DirectoryEntry& entry : directory.entries) {
    const respack::Status inflated = InflateEntry(reader, entry, inflater, content);
    if (!inflated.ok()) {
      if (options.json) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        PutName(item, entry.name);
        item["reason"] = JsonText(DescribeEntryFailure(reader, entry, inflated));
        damagedEntries.push_back(std::move(item));
      } else {
        ReportError(packagePath, EntryFailureMessage(reader, entry, inflated));
      }
      ++damaged;
    }
  }
  const bool intact = damaged == 0 && directory.damage.empty();

  if (options.json) {
    nlohmann::ordered_json report = nlohmann::ordered_json::object();
    report["package"] = JsonText(packagePath);
    report["checked"] = directory.entries.size();
    report["intact"] = intact;
    report["damaged"] = std::move(damagedEntries);
    if (directory.damage.empty()) {
      report["unusedBytes"] = UnusedBytes(reader, directory);
    } else {
      report["damage"] = JsonText(directory.damage);
    }
    if (!PrintJson(report)) {
      ReportError("standard output", "cannot write the report");
      return kExitFailure;
    }
    return intact ? kExitSuccess : kExitFailure;
  }

  if (!directory.damage.empty()) ReportError(packagePath, directory.damage);
  std::string summary = packagePath + ": " + EntryCount(directory.entries.size()) + " checked, ";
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
