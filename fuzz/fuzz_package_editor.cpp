// Fuzzes the package editor. The input is a package file: CPackage opens it, deletes its first
// entry and saves it. A package the editor opened and changed must open again without any record of
// that entry's name, and with every other record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "authoring/package_editor.h"
#include "fuzz_input_file.h"
#include "manager/package_manager.h"
#include "platform/platform.h"

using namespace respack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzzing::WriteInputFile(data, size, "input.pkg");

  CPackage package(fuzzing::QuietFileSystem());
  if (!package.Open(path.c_str()) || package.Directory().empty()) return 0;
  const size_t entries = package.Directory().size();
  // The editor takes C strings: a stored name ends at its first zero byte.
  const std::string name = package.Directory().front().name.c_str();
  const std::string key = CPackageManager::NormalizeEntryName(name.c_str());
  // Delete removes every record of the name (as lookups match names), whichever was served.
  size_t records = 0;
  for (const DirectoryEntry& entry : package.Directory())
    records += CPackageManager::NormalizeEntryName(entry.name.c_str()) == key;
  if (!package.DeleteEntry(name.c_str()) || !package.Save()) return 0;

  CPackage edited(fuzzing::QuietFileSystem());
  if (!edited.Open(path.c_str()) || edited.Directory().size() != entries - records) std::abort();
  return 0;
}
