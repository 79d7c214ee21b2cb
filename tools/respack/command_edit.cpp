// respack add PACKAGE FILE NAME
// respack delete PACKAGE NAME...
#include <algorithm>
#include <cstdio>
#include <cstring>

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
#include "platform/platform.h"
#include "report.h"

namespace {

// Collects what the editor sends to the debugger output while the object lives, so that it can be
// worked into the tool's own error message instead of appearing on its own.
class CEditorMessages {
 public:
  CEditorMessages() { platform::SetDebugOutputHook(&CEditorMessages::Hook, this); }
  ~CEditorMessages() { platform::SetDebugOutputHook(nullptr, nullptr); }
  CEditorMessages(const CEditorMessages&) = delete;
  CEditorMessages& operator=(const CEditorMessages&) = delete;

  // Why the edit failed, as far as the messages tell.
  std::string Reason() const {
    for (const std::string& message : messages_) {
      if (message.find("CPackage::Open") != std::string::npos) {
        return "the package cannot be opened for writing (read-only, or in use by a program that "
               "has it mounted)";
      }
    }
    std::string reason = "the package could not be written";
    for (const std::string& message : messages_) reason += " [" + message + "]";
    return reason;
  }

 private:
  static void Hook(const char* message, void* context) {
    static_cast<CEditorMessages*>(context)->messages_.emplace_back(message);
  }
  std::vector<std::string> messages_;
};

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

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& content) {
  std::FILE* file = platform::OpenStdioFile(path.c_str(), "rb");
  if (file == nullptr) return false;
  content.clear();
  unsigned char buffer[64 * 1024];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    content.insert(content.end(), buffer, buffer + count);
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Adds the file to the package at `copyPath` under `name` as AddPkgFile_Tool does, but packed with
// libdeflate at `level`. False, with `reason`, when the file cannot be packed or the package
// written.
bool AddAtLevel(const std::string& copyPath, const std::string& filePath, const std::string& name,
                int level, std::string& reason) {
  CLevelCompressor compressor(level);
  authoring::PackedFile packed;
  const authoring::PackFileResult result =
      authoring::PackFile(filePath.c_str(), packed, &compressor);
  if (result != authoring::PackFileResult::kPacked) {
    reason = std::string("the file ") + authoring::DescribePackFileResult(result);
    return false;
  }
  CPackage package;
  if (!package.Open(copyPath.c_str())) return false;
  const bool added =
      package.AddEntry(name.c_str(), packed.bytes.get(), packed.size, packed.packedSize, 0);
  // Saved either way: a failed append may have written over the old directory, which saving the
  // unchanged directory puts back.
  return package.Save() && added;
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

  std::vector<unsigned char> fileContent;
  if (!ReadWholeFile(filePath, fileContent)) {
    ReportError(filePath, DescribeUnreadableFile(filePath));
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
    CEditorMessages messages;
    // The editor keeps a tree list in a manager; one that mounts nothing serves, and leaves the
    // package free to be written.
    CPackageManager manager(static_cast<const char*>(nullptr));
    std::string failure;
    const bool added =
        options.level == 0
            ? AddPkgFile_Tool(copyPath.c_str(), filePath.c_str(), storedName.c_str(), manager)
            : AddAtLevel(copyPath, filePath, storedName, options.level, failure);
    if (!added) {
      ReportError(packagePath, "cannot add " + filePath + ": " +
                                   (failure.empty() ? messages.Reason() : failure) +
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
  Say(FormatSizeLine(entry.size, entry.packedSize,
                     (existing >= 0 ? "replaced " : "added ") + storedName));
  return kExitSuccess;
}

int RunDelete(const std::vector<std::string>& operands) {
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
    } else if (FindEntry(entries, name) >= 0) {
      matches.push_back(size_t(FindEntry(entries, name)));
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

  CPackageReplacement replacement(packagePath);
  std::string reason;
  if (!replacement.CopyPackage(reason)) {
    ReportError(packagePath, reason);
    return kExitFailure;
  }
  const std::string& copyPath = replacement.TemporaryPath();
  for (const DirectoryEntry& entry : removed) {
    CEditorMessages messages;
    CPackageManager manager(static_cast<const char*>(nullptr));
    if (!DelPkgFile_Tool(copyPath.c_str(), entry.name.c_str(), manager)) {
      ReportError(packagePath, "cannot delete '" + entry.name + "': " + messages.Reason() +
                                   "; the package is unchanged");
      return kExitFailure;
    }
  }

  // The edit counts only when exactly those records are gone and the directory still reads whole.
  CMappedPackage reader;
  PackageDirectory directory;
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
  if (!replacement.Commit(reason)) {
    ReportError(packagePath, reason);
    return kExitFailure;
  }
  for (const DirectoryEntry& entry : removed) {
    Say(FormatSizeLine(entry.size, entry.packedSize, "deleted " + PrintableName(entry.name)));
  }
  return kExitSuccess;
}
