// Fuzzes the package editor's add and delete on damaged packages. The input's first three bytes
// choose the edit (add, delete, or add then delete), the name (one the package holds, or a new one)
// and the added content's length; the rest is the package. When the editor opens the package and
// its edit and save succeed, the result must hold what it was asked to, and every other entry that
// inflated before, under a name no other record shares, must inflate to the same bytes after. The
// result is then mounted and every indexed entry opened and read in full.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "authoring/package_editor.h"
#include "fuzz_input_file.h"
#include "manager/package_manager.h"
#include "package/mapped_package.h"
#include "package/package_format.h"
#include "platform/platform.h"
#include "stream/stream.h"
#include "support/test_support.h"

using namespace respack;

namespace {

constexpr uint32_t kEntryCap = 1u << 20;

// Entries of a package that inflate, by normalized name, for names that one record alone holds and
// whose packed bytes lie in the data region (between the header and the directory). Records under
// a shared name are left out: which of them survives an edit is not fixed here. So are records
// whose packed size runs into the directory or past it: the editor rewrites the directory and may
// shorten the file, and such a record (which inflates only because bytes after a zlib stream are
// ignored) may then point past the end.
std::map<std::string, std::string> SoundUniqueEntries(CMappedPackage& package) {
  std::map<std::string, std::string> contents;
  std::map<std::string, int> records;
  if (!package.IsOpen()) return contents;
  CEntryInflater inflater;
  DirectoryEntry entry;
  uint64_t budget = 16u << 20;
  for (bool more = package.FirstEntry(entry); more; more = package.NextEntry(entry)) {
    const std::string key = CPackageManager::NormalizeEntryName(entry.name.c_str());
    const bool inDataRegion =
        entry.offset >= kPackageHeaderSize &&
        uint64_t(entry.offset) + entry.packedSize <= package.Header().directoryOffset;
    if (++records[key] > 1 || !inDataRegion || entry.size > kEntryCap || entry.size > budget) {
      contents.erase(key);
      continue;
    }
    budget -= entry.size;
    std::string content(entry.size, '\0');
    if (package.ReadEntry(inflater, &content[0], entry.size, entry.offset, entry.packedSize).ok()) {
      contents[key] = content;
    }
  }
  for (const auto& [key, count] : records) {
    if (count > 1) contents.erase(key);
  }
  return contents;
}

void MountAndReadAll(const std::string& path) {
  CPackageManager manager(path.c_str());
  std::vector<unsigned char> buffer;
  for (const CNameIndex::Entry& entry : manager.Index()) {
    if (entry.Location().size > kEntryCap) continue;
    const std::string name(entry.Name());
    CStream* stream = manager.OpenFromPackage(name.c_str(), OPEN_READ);
    if (stream == nullptr) continue;
    buffer.resize(size_t(entry.Location().size) + 1);
    if (stream->Read(buffer.data(), uint32_t(buffer.size())) != entry.Location().size) std::abort();
    stream->Close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t operation = data[0] % 3;  // 0 add, 1 delete, 2 add then delete
  const uint8_t nameChoice = data[1];
  const size_t addedLength = size_t(data[2]) * 37;
  // The entries before the edit are read from the input's bytes in place; the editor needs a file.
  std::map<std::string, std::string> before;
  {
    CMappedPackage input;
    if (input.OpenBytes(data + 3, uint32_t(size - 3))) before = SoundUniqueEntries(input);
  }
  const std::string& path = fuzzing::WriteInputFile(data + 3, size - 3, "input.pkg");

  CPackage package(fuzzing::QuietFileSystem());
  if (!package.Open(path.c_str())) return 0;
  std::string name = "new\\Entry.bin";
  if (nameChoice < 0x80 && !package.Directory().empty())
    name = package.Directory()[nameChoice % package.Directory().size()].name;
  name = name.c_str();  // the editor takes C strings: a stored name ends at its first zero byte
  const std::string key = CPackageManager::NormalizeEntryName(name.c_str());
  std::string added(addedLength, '\0');
  for (size_t i = 0; i < added.size(); ++i) added[i] = char('a' + i % 23);
  const std::string packed = testing_support::Compress(added);

  bool edited = true;
  if (operation != 1) {
    edited = package
                 .AddEntry(name.c_str(), packed.data(), uint32_t(added.size()),
                           uint32_t(packed.size()), 0)
                 .ok();
  }
  if (edited && operation != 0) edited = package.DeleteEntry(name.c_str()).ok();
  const bool saved = package.Save().ok();
  if (edited && saved) {
    CMappedPackage afterEdit;
    // The editor's file is closed: it opens like any package. One that does not open lists no
    // entries, which the comparison below catches.
    static_cast<void>(afterEdit.Open(path.c_str()));
    const std::map<std::string, std::string> after = SoundUniqueEntries(afterEdit);
    afterEdit.Close();  // before the editor opens it again below
    for (const auto& [otherKey, content] : before) {
      if (otherKey == key) continue;
      const auto found = after.find(otherKey);
      if (found == after.end() || found->second != content) std::abort();  // an edit broke it
    }
    bool held = false;
    {
      CPackage reopened(
          fuzzing::QuietFileSystem());  // closed again before the package is mapped below
      if (!reopened.Open(path.c_str())) std::abort();  // the result must open again
      for (const DirectoryEntry& entry : reopened.Directory()) {
        held |= CPackageManager::NormalizeEntryName(entry.name.c_str()) == key;
      }
    }
    if (operation != 0 && held) std::abort();  // deleted, yet a record of the name remains
    if (operation == 0) {
      // A record of exactly that name (the first, when several are) serves the added bytes.
      CMappedPackage result;
      if (!result.Open(path.c_str())) std::abort();
      CEntryInflater inflater;
      DirectoryEntry entry;
      bool found = false;
      for (bool more = result.FirstEntry(entry); more; more = result.NextEntry(entry)) {
        if (entry.name != name || entry.size != added.size()) continue;
        std::string content(entry.size, '\0');
        found |= entry.size == added.size() &&
                 result.ReadEntry(inflater, &content[0], entry.size, entry.offset, entry.packedSize)
                     .ok() &&
                 content == added;
      }
      if (!found) std::abort();
    }
  }
  MountAndReadAll(path);
  return 0;
}
