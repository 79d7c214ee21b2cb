// respack add PACKAGE FILE NAME
// respack delete PACKAGE NAME...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authoring/package_editor.h"
#include "authoring/packed_file.h"
#include "command_line.h"
#include "commands.h"
#include "entry_path.h"
#include "level_compressor.h"
#include "manager/package_manager.h"
#include "name_pattern.h"
#include "package_contents.h"
#include "package_replacement.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "report.h"

namespace respack::tool {

namespace {

// The editor also names its failures on the debugger output, for programs that have nothing else;
// the tool reports from the status the editor answers, so those messages are left unshown.
class CQuietDebugOutput {
 public:
  CQuietDebugOutput() { platform::SetDebugOutputHook(&CQuietDebugOutput::Discard, nullptr); }
  ~CQuietDebugOutput() { platform::SetDebugOutputHook(nullptr, nullptr); }
  CQuietDebugOutput(const CQuietDebugOutput&) = delete;
  CQuietDebugOutput& operator=(const CQuietDebugOutput&) = delete;

 private:
  static void Discard(const char*, void*) {}
};

// Why an edit of the working copy failed, in the tool's words: the reason alone when it concerns
// the copy itself (its temporary name means nothing to the user), the whole message otherwise.
std::string EditFailure(const respack::Status& status, const std::string& copyPath) {
  if (status.subject() == copyPath) return DescribeFailure(status);
  return status.Message();
}

bool CheckEntryName(const std::string& name) {
  if (name.empty()) {
    ReportError("entry name", "the name is empty");
    return false;
  }
  if (name.size() > size_t(platform::kMaxPath)) {
    ReportError(name.substr(0, 40) + "...",
                "the name is longer than " + std::to_string(platform::kMaxPath) + " bytes");
    return false;
  }
  return true;
}

// Reads the package's directory for an edit; false (reported) when it cannot be read or is damaged.
// The reader is closed again before returning: a package that is mapped cannot be written.
bool ReadDirectoryForEdit(const std::string& packagePath, std::vector<DirectoryEntry>& entries) {
  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return false;
  if (!directory.damage.empty()) {
    ReportError(packagePath, directory.damage + "; not editing it");
    return false;
  }
  // Entries whose packed bytes reach into the header or the directory: rewriting the directory
  // would leave them pointing at other bytes, or past the end of the file. The editor refuses such
  // a package too; saying so here names the record.
  const PackageCheck check = reader.Check();
  if (!check.sound()) {
    ReportError(packagePath, DescribePackageCheck(check) + "; not editing it");
    return false;
  }
  entries = std::move(directory.entries);
  return true;
}

// The file's content whole; the status of the open or read that failed otherwise.
respack::Status ReadWholeFile(const std::string& path, std::vector<unsigned char>& content,
                              platform::FileSystem& system) {
  std::unique_ptr<platform::File> file;
  respack::Status status = system.OpenForReading(path.c_str(), &file);
  if (!status.ok()) return status;
  content.clear();
  unsigned char buffer[64 * 1024];
  uint32_t count = 0;
  while ((status = file->Read(buffer, sizeof(buffer), &count)).ok() && count > 0) {
    content.insert(content.end(), buffer, buffer + count);
  }
  return status;
}

// Adds the file to the package at `copyPath` under `name` as AddPkgFile_Tool does, but packed with
// libdeflate at `level`, writing through `system`. A failure, with `reason` set when the file
// itself cannot be packed.
respack::Status AddAtLevel(const std::string& copyPath, const std::string& filePath,
                           const std::string& name, int level, platform::FileSystem& system,
                           std::string& reason) {
  CLevelCompressor compressor(level);
  authoring::PackedFile packed;
  const authoring::PackFileResult result =
      authoring::PackFile(filePath.c_str(), packed, &compressor);
  if (result != authoring::PackFileResult::kPacked) {
    reason = std::string("the file ") + authoring::DescribePackFileResult(result);
    return respack::Status(respack::StatusCode::kCompressFailed, filePath);
  }
  CPackage package(system);
  const respack::Status opened = package.Open(copyPath.c_str());
  if (!opened.ok()) return opened;
  const respack::Status added =
      package.AddEntry(name.c_str(), packed.bytes.get(), packed.size, packed.packedSize, 0);
  // Saved either way: a failed append may have written over the old directory, which saving the
  // unchanged directory puts back.
  const respack::Status saved = package.Save();
  return added.ok() ? saved : added;
}

}  // namespace

int RunAdd(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  const std::string& filePath = operands[1];
  const std::string& name = operands[2];
  if (!CheckEntryName(name)) return kExitFailure;
  // A name that extract would refuse is one no host can use either: not added.
  std::vector<std::string> parts;
  std::string nameProblem;
  if (!EntryNameToParts(name, parts, nameProblem)) {
    ReportError(name, "not a name an entry may have: " + nameProblem);
    return kExitFailure;
  }

  platform::FileSystem& system = FileSystemOf(options);
  std::vector<unsigned char> fileContent;
  const respack::Status read = ReadWholeFile(filePath, fileContent, system);
  if (!read.ok()) {
    ReportError(filePath, DescribeFailure(read));
    return kExitFailure;
  }
  std::vector<DirectoryEntry> entries;
  if (!ReadDirectoryForEdit(packagePath, entries)) return kExitFailure;
  const int existing = FindDesignatedEntry(entries, name);
  const std::string storedName = existing >= 0 ? entries[size_t(existing)].name : name;

  // The edit is made on a copy beside the package, which replaces the package only once it is
  // checked and on the disk: a kill, a full disk or a size limit leaves the old package.
  CPackageReplacement replacement(packagePath, system);
  const respack::Status copied = replacement.CopyPackage();
  if (!copied.ok()) {
    ReportError(packagePath, replacement.Describe(copied));
    return kExitFailure;
  }
  const std::string& copyPath = replacement.TemporaryPath();
  {
    CQuietDebugOutput quiet;
    // The editor keeps a tree list in a manager; one that mounts nothing serves, and leaves the
    // package free to be written.
    CPackageManager manager(static_cast<const char*>(nullptr));
    std::string failure;
    const respack::Status added =
        options.level == 0
            ? AddPkgFile_Tool(copyPath.c_str(), filePath.c_str(), storedName.c_str(), manager,
                              system)
            : AddAtLevel(copyPath, filePath, storedName, options.level, system, failure);
    if (!added.ok()) {
      ReportError(packagePath, "cannot add " + filePath + ": " +
                                   (failure.empty() ? EditFailure(added, copyPath) : failure) +
                                   "; the package is unchanged");
      return kExitFailure;
    }
  }

  // The edit counts only when the package now serves the file's bytes under the name.
  CMappedPackage reader;
  PackageDirectory directory;
  std::vector<unsigned char> packed;
  std::string reason;
  bool checked = ReadPackage(copyPath, reader, directory, reason);
  const int index = checked ? FindDesignatedEntry(directory.entries, storedName) : -1;
  if (checked && directory.damage.empty() && index >= 0 &&
      InflateEntry(reader, directory.entries[size_t(index)], packed, reason)) {
    checked = packed == fileContent;
    if (!checked) reason = "the entry's content differs from the file";
  } else if (checked) {
    checked = false;
    if (!directory.damage.empty()) reason = directory.damage;
    if (index < 0) reason = "the entry is missing";
  }
  if (!checked) {
    ReportError(packagePath,
                "adding '" + storedName + "' failed: " + reason + "; the package is unchanged");
    return kExitFailure;
  }
  const DirectoryEntry entry = directory.entries[size_t(index)];
  reader.Close();  // a mapped file cannot be moved into place
  const respack::Status committed = replacement.Commit();
  if (!committed.ok()) {
    ReportError(packagePath, replacement.Describe(committed));
    return kExitFailure;
  }
  Say(FormatSizeLine(entry.size, entry.packedSize,
                     (existing >= 0 ? "replaced " : "added ") + storedName));
  return kExitSuccess;
}

int RunDelete(const std::vector<std::string>& operands) {
  return RunDelete(operands, CommandOptions());
}

int RunDelete(const std::vector<std::string>& operands, const CommandOptions& options) {
  platform::FileSystem& system = FileSystemOf(options);
  const std::string& packagePath = operands[0];
  for (size_t i = 1; i < operands.size(); ++i) {
    if (!CheckEntryName(operands[i])) return kExitFailure;
  }

  std::vector<DirectoryEntry> entries;
  if (!ReadDirectoryForEdit(packagePath, entries)) return kExitFailure;
  // The entries to delete, one per name as the library matches names: a plain name designates the
  // entry a host would be served; a pattern, every entry it matches. Nothing is deleted unless
  // every name and pattern designates something.
  std::vector<DirectoryEntry> removed;
  std::vector<std::string> keys;
  bool allFound = true;
  for (size_t i = 1; i < operands.size(); ++i) {
    const std::string& name = operands[i];
    std::vector<size_t> matches;
    if (IsNamePattern(name)) {
      std::vector<std::string> unmatched;
      matches = ChooseEntries(entries, {name}, unmatched);
    } else if (FindDesignatedEntry(entries, name) >= 0) {
      matches.push_back(size_t(FindDesignatedEntry(entries, name)));
    }
    if (matches.empty()) {
      ReportError(packagePath, (IsNamePattern(name) ? "no entry matches '" : "no entry named '") +
                                   name + "'; nothing was deleted");
      allFound = false;
    }
    for (size_t index : matches) {
      const std::string key = CPackageManager::NormalizeEntryName(entries[index].name.c_str());
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      removed.push_back(entries[index]);
    }
  }
  if (!allFound) return kExitFailure;

  CPackageReplacement replacement(packagePath, system);
  const respack::Status copied = replacement.CopyPackage();
  if (!copied.ok()) {
    ReportError(packagePath, replacement.Describe(copied));
    return kExitFailure;
  }
  const std::string& copyPath = replacement.TemporaryPath();
  {
    CQuietDebugOutput quiet;
    // One open and one save for all the names. The copy is private and is flushed whole before it
    // replaces the package, so the editor need not commit every 1000 bytes of the tail it moves
    // (on a large package that was most of a delete's time).
    CPackage package(system);
    package.SetCommitMovedChunks(false);
    respack::Status status = package.Open(copyPath.c_str());
    std::string failedName;
    for (size_t i = 0; status.ok() && i < removed.size(); ++i) {
      status = package.DeleteEntry(removed[i].name.c_str());
      if (!status.ok()) failedName = removed[i].name;
    }
    if (status.ok()) status = package.Save();
    if (!status.ok()) {
      ReportError(packagePath, (failedName.empty() ? "cannot delete: "
                                                   : "cannot delete '" + failedName + "': ") +
                                   EditFailure(status, copyPath) + "; the package is unchanged");
      return kExitFailure;
    }
  }

  // The edit counts only when exactly those records are gone and the directory still reads whole.
  CMappedPackage reader;
  PackageDirectory directory;
  std::string reason;
  bool checked = ReadPackage(copyPath, reader, directory, reason);
  if (checked) {
    // The editor removes every record of a name (as the library matches names), so that none of
    // them is served any more; exactly those records must be gone.
    const auto isRemoved = [&keys](const DirectoryEntry& entry) {
      const std::string key = CPackageManager::NormalizeEntryName(entry.name.c_str());
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    const size_t records = size_t(std::count_if(entries.begin(), entries.end(), isRemoved));
    reason = directory.damage;
    checked = directory.damage.empty() && directory.entries.size() + records == entries.size() &&
              std::none_of(directory.entries.begin(), directory.entries.end(), isRemoved);
    if (!checked && reason.empty()) reason = "the directory does not show the entries removed";
    // The bytes after the removed ones moved down: every remaining entry must still inflate.
    std::vector<unsigned char> content;
    for (size_t i = 0; checked && i < directory.entries.size(); ++i) {
      if (!InflateEntry(reader, directory.entries[i], content, reason)) {
        reason = "entry '" + directory.entries[i].name + "' no longer inflates: " + reason;
        checked = false;
      }
    }
  }
  if (!checked) {
    ReportError(packagePath, "deleting failed: " + reason + "; the package is unchanged");
    return kExitFailure;
  }
  reader.Close();
  const respack::Status committed = replacement.Commit();
  if (!committed.ok()) {
    ReportError(packagePath, replacement.Describe(committed));
    return kExitFailure;
  }
  for (const DirectoryEntry& entry : removed) {
    Say(FormatSizeLine(entry.size, entry.packedSize, "deleted " + PrintableName(entry.name)));
  }
  return kExitSuccess;
}

}  // namespace respack::tool
