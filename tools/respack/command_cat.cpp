// respack cat PACKAGE NAME...
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "package/name_pattern.h"
#include "package_contents.h"
#include "platform/platform.h"
#include "report.h"

namespace respack::tool {

namespace {

// Which entries the names designate: a plain name the entry a host would be served under it
// (the exact name first, then as the library looks names up), a pattern every entry it matches.
// Reports each name that designates nothing (after the directory's damage, which may hide it).
bool ChooseNamed(const std::vector<std::string>& names, const PackageDirectory& directory,
                 const std::string& packagePath, std::vector<bool>& chosen) {
  chosen.assign(directory.entries.size(), false);
  bool allFound = true;
  for (const std::string& name : names) {
    bool found = false;
    if (IsNamePattern(name)) {
      for (size_t k = 0; k < directory.entries.size(); ++k) {
        if (MatchesNamePattern(name, directory.entries[k].name)) chosen[k] = found = true;
      }
    } else {
      const int served = FindDesignatedEntry(directory.entries, name);
      if (served >= 0) chosen[size_t(served)] = found = true;
    }
    if (!found) {
      if (!directory.damage.empty()) ReportError(packagePath, directory.damage);
      ReportError(packagePath, (IsNamePattern(name) ? "no entry matches '" : "no entry named '") +
                                   PrintableName(name) + "'");
      allFound = false;
    }
  }
  return allFound;
}

}  // namespace

int RunCat(const std::vector<std::string>& operands, const CommandOptions& /*options*/) {
  const std::string& packagePath = operands[0];
  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;
  // Nothing is written unless every name designates something.
  std::vector<bool> chosen;
  if (!ChooseNamed({operands.begin() + 1, operands.end()}, directory, packagePath, chosen)) {
    return kExitFailure;
  }

  // In directory order, each entry once. A damaged entry is reported and the others are still
  // written, as verify and extract read past it; the command then fails.
  platform::SetBinaryMode(stdout);
  authoring::CEntryContentReader contents(reader);
  bool allRead = true;
  for (size_t k = 0; k < directory.entries.size(); ++k) {
    if (!chosen[k]) continue;
    const DirectoryEntry& entry = directory.entries[k];
    const respack::Status read = contents.Read(entry);
    if (!read.ok()) {
      ReportError(packagePath, EntryFailureMessage(reader, entry, read));
      allRead = false;
      continue;
    }
    const std::vector<unsigned char>& content = contents.Content();
    if (!platform::WriteStandardOutput(content.data(), content.size(), false)) {
      ReportError("standard output", "cannot write the entry's bytes");
      return kExitFailure;
    }
  }
  if (std::fflush(stdout) != 0) {
    ReportError("standard output", "cannot write the entry's bytes");
    return kExitFailure;
  }
  // The entries that read are written, but a name or pattern may have meant records past the
  // damage too: the command fails, as list and extract do.
  if (!directory.damage.empty()) {
    ReportError(packagePath, directory.damage);
    return kExitFailure;
  }
  return allRead ? kExitSuccess : kExitFailure;
}

}  // namespace respack::tool
