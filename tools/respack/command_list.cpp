// respack list [-1 [--raw]] [--json] PACKAGE [PATTERN...]
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "json_output.h"
#include "package/name_pattern.h"
#include "package_contents.h"
#include "platform/platform.h"
#include "report.h"

namespace respack::tool {

namespace {

// The names alone, one a line: escaped as every line the tool prints, or byte for byte.
bool PrintNames(const PackageDirectory& directory, const std::vector<size_t>& chosen, bool raw) {
  // Starts true and stays false after any failed write; the write is called before `&& written` so
  // every name is still attempted after an earlier failure.
  bool written = true;
  for (size_t index : chosen) {
    const std::string& name = directory.entries[index].name;
    const std::string line = (raw ? name : PrintableName(name)) + "\n";
    written = platform::WriteStandardOutput(line.data(), line.size(), false) && written;
  }
  // A last call with no bytes and true as its final argument; its result also counts toward the
  // return value.
  return platform::WriteStandardOutput(nullptr, 0, true) && written;
}

bool PrintListJson(const std::string& packagePath, const CMappedPackage& reader,
                   const PackageDirectory& directory, const std::vector<size_t>& chosen) {
  nlohmann::ordered_json listing = nlohmann::ordered_json::object();
  listing["package"] = JsonText(packagePath);
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (size_t index : chosen) {
    const DirectoryEntry& entry = directory.entries[index];
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    PutName(item, entry.name);
    item["size"] = entry.size;
    item["packedSize"] = entry.packedSize;
    item["offset"] = entry.offset;
    entries.push_back(std::move(item));
  }
  listing["entries"] = std::move(entries);
  // Unused bytes are worked out only for an undamaged directory; a damaged one gets its damage
  // text in their place.
  if (directory.damage.empty()) {
    listing["unusedBytes"] = authoring::UnusedBytes(reader, directory.entries);
  } else {
    listing["damage"] = JsonText(directory.damage);
  }
  return PrintJson(listing);
}

}  // namespace

int RunList(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  CMappedPackage reader;
  PackageDirectory directory;
  // When the package cannot be read, nothing is listed and the command fails.
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;

  // operands[0] is the package, so every operand after it is a pattern; with none, ChooseEntries
  // is given an empty list.
  const std::vector<std::string> patterns(operands.begin() + 1, operands.end());
  std::vector<std::string> unmatched;
  // `unmatched` receives the patterns that chose no entry; they are reported after the listing.
  const std::vector<size_t> chosen = ChooseEntries(directory.entries, patterns, unmatched);

  bool written = true;
  // -1 is checked first, so it wins over --json when both are given.
  if (options.namesOnly) {
    written = PrintNames(directory, chosen, options.raw);
  } else if (options.json) {
    written = PrintListJson(packagePath, reader, directory, chosen);
  } else {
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
    // With patterns, the count is shown against the whole directory, e.g. "3 entries of 10".
    if (!patterns.empty()) total += " of " + std::to_string(directory.entries.size());
    if (directory.damage.empty())
      total += DescribeUnusedBytes(authoring::UnusedBytes(reader, directory.entries));
    std::printf("%s\n", FormatSizeLine(totalSize, totalPacked, total).c_str());
    if (Verbose()) {
      const PackageHeader& header = reader.Header();
      // The data region is the span between the end of the header and the directory's offset.
      std::printf("%s: %llu bytes: header %u, data region %llu, directory at offset %u\n",
                  PrintableName(packagePath).c_str(),
                  static_cast<unsigned long long>(reader.FileSize()), kPackageHeaderSize,
                  static_cast<unsigned long long>(header.directoryOffset - kPackageHeaderSize),
                  header.directoryOffset);
    }
    // printf results are not checked one by one; a failed flush stands in for any failed write
    // above.
    written = std::fflush(stdout) == 0;
  }
  // Unmatched patterns are reported even though the listing of the other entries was printed.
  for (const std::string& pattern : unmatched) {
    ReportError(packagePath, "no entry matches '" + PrintableName(pattern) + "'");
  }
  // The write failure is checked first; damage and unmatched patterns also return kExitFailure, so
  // this order only decides which last error is reported.
  if (!written) {
    ReportError("standard output", "cannot write the listing");
    return kExitFailure;
  }
  if (!directory.damage.empty()) {
    ReportError(packagePath, directory.damage);
    return kExitFailure;
  }
  return unmatched.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace respack::tool
