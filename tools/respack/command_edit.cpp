// respack add PACKAGE FILE NAME
// respack delete PACKAGE NAME
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authoring/package_editor.h"
#include "command_line.h"
#include "commands.h"
#include "entry_path.h"
#include "manager/package_manager.h"
#include "package_contents.h"
#include "package_replacement.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "report.h"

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

// Why an edit of the working copy failed, in the tool's words: the reason alone when it concerns the
// copy itself (its temporary name means nothing to the user), the whole message otherwise.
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
  entries = std::move(directory.entries);
  return true;
}

// The file's content whole; the status of the open or read that failed otherwise.
respack::Status ReadWholeFile(const std::string& path, std::vector<unsigned char>& content) {
  std::unique_ptr<platform::File> file;
  respack::Status status = platform::DefaultFileSystem().OpenForReading(path.c_str(), &file);
  if (!status.ok()) return status;
  content.clear();
  unsigned char buffer[64 * 1024];
  uint32_t count = 0;
  while ((status = file->Read(buffer, sizeof(buffer), &count)).ok() && count > 0) {
    content.insert(content.end(), buffer, buffer + count);
  }
  return status;
}

}  // namespace

int RunAdd(const std::vector<std::string>& operands) {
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

  std::vector<unsigned char> fileContent;
  const respack::Status read = ReadWholeFile(filePath, fileContent);
  if (!read.ok()) {
    ReportError(filePath, DescribeFailure(read));
    return kExitFailure;
  }
  std::vector<DirectoryEntry> entries;
  if (!ReadDirectoryForEdit(packagePath, entries)) return kExitFailure;
  const int existing = FindEntry(entries, name);
  const std::string storedName = existing >= 0 ? entries[size_t(existing)].name : name;

  // The edit is made on a copy beside the package, which replaces the package only once it is
  // checked and on the disk: a kill, a full disk or a size limit leaves the old package.
  CPackageReplacement replacement(packagePath);
  std::string reason;
  if (!replacement.CopyPackage(reason)) {
    ReportError(packagePath, reason);
    return kExitFailure;
  }
  const std::string& copyPath = replacement.TemporaryPath();
  {
    CQuietDebugOutput quiet;
    // The editor keeps a tree list in a manager; one that mounts nothing serves, and leaves the
    // package free to be written.
    CPackageManager manager(static_cast<const char*>(nullptr));
    const respack::Status added =
        AddPkgFile_Tool(copyPath.c_str(), filePath.c_str(), storedName.c_str(), manager);
    if (!added.ok()) {
      ReportError(packagePath, "cannot add " + filePath + ": " + EditFailure(added, copyPath) +
                                   "; the package is unchanged");
      return kExitFailure;
    }
  }

  // The edit counts only when the package now serves the file's bytes under the name.
  CMappedPackage reader;
  PackageDirectory directory;
  std::vector<unsigned char> packed;
  bool checked = ReadPackage(copyPath, reader, directory, reason);
  const int index = checked ? FindEntry(directory.entries, storedName) : -1;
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
  if (!replacement.Commit(reason)) {
    ReportError(packagePath, reason);
    return kExitFailure;
  }
  std::printf("%s\n", FormatSizeLine(entry.size, entry.packedSize,
                                     (existing >= 0 ? "replaced " : "added ") + storedName)
                          .c_str());
  return kExitSuccess;
}

int RunDelete(const std::vector<std::string>& operands) {
  const std::string& packagePath = operands[0];
  const std::string& name = operands[1];
  if (!CheckEntryName(name)) return kExitFailure;

  std::vector<DirectoryEntry> entries;
  if (!ReadDirectoryForEdit(packagePath, entries)) return kExitFailure;
  const int existing = FindEntry(entries, name);
  if (existing < 0) {
    ReportError(packagePath, "no entry named '" + name + "'");
    return kExitFailure;
  }
  const DirectoryEntry removed = entries[size_t(existing)];

  CPackageReplacement replacement(packagePath);
  std::string reason;
  if (!replacement.CopyPackage(reason)) {
    ReportError(packagePath, reason);
    return kExitFailure;
  }
  const std::string& copyPath = replacement.TemporaryPath();
  {
    CQuietDebugOutput quiet;
    CPackageManager manager(static_cast<const char*>(nullptr));
    const respack::Status deleted =
        DelPkgFile_Tool(copyPath.c_str(), removed.name.c_str(), manager);
    if (!deleted.ok()) {
      ReportError(packagePath, "cannot delete '" + removed.name + "': " +
                                   EditFailure(deleted, copyPath) + "; the package is unchanged");
      return kExitFailure;
    }
  }

  // The edit counts only when exactly that record is gone and the directory still reads whole.
  CMappedPackage reader;
  PackageDirectory directory;
  bool checked = ReadPackage(copyPath, reader, directory, reason);
  if (checked) {
    // The editor removes every record of the name (as the library matches names), so that none of
    // them is served any more; exactly those records must be gone.
    const std::string key = CPackageManager::NormalizeEntryName(removed.name.c_str());
    size_t records = 0;
    for (const DirectoryEntry& entry : entries) {
      if (CPackageManager::NormalizeEntryName(entry.name.c_str()) == key) ++records;
    }
    reason = directory.damage;
    checked = directory.damage.empty() && directory.entries.size() + records == entries.size();
    for (const DirectoryEntry& entry : directory.entries) {
      if (CPackageManager::NormalizeEntryName(entry.name.c_str()) == key) checked = false;
    }
    if (!checked && reason.empty()) reason = "the directory does not show the entry removed";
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
    ReportError(packagePath,
                "deleting '" + removed.name + "' failed: " + reason + "; the package is unchanged");
    return kExitFailure;
  }
  reader.Close();
  if (!replacement.Commit(reason)) {
    ReportError(packagePath, reason);
    return kExitFailure;
  }
  std::printf("%s\n",
              FormatSizeLine(removed.size, removed.packedSize, "deleted " + removed.name).c_str());
  return kExitSuccess;
}
