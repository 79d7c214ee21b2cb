// Fuzzes the configuration step. The input is the bytes of "package.cfg"; the folder it lies in
// also holds packages (one in a subfolder), a FIFO and a folder, so that words naming them are
// taken the way a real configuration names them, in the list form and in the marker form (whose
// folder word may name this folder). The manager built from it must index only entries of the
// packages it mounted. Every entry of the packages made here must open and read back its recorded
// size. A word may also name some other file that happens to pass for a package (the configuration
// file itself, whose bytes the fuzzer chooses): its entries are checked only when they open, since
// a package whose directory holds together may still hold damaged entries, which the manager
// refuses at the open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "manager/package_manager.h"
#include "package/mapped_package.h"
#include "stream/stream.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

// The folder of the configuration file, with its packages, made once per process.
const std::string& ConfigFolder() {
  static testing_support::TempDir folder;
  static const bool made = [] {
    using testing_support::PackageBytes;
    testing_support::WriteFile(folder.File("a.pkg"), PackageBytes({{"x.txt", "from a"}}));
    testing_support::WriteFile(folder.File("b.pkg"),
                               PackageBytes({{"x.txt", "from b"}, {"Dir/y.bin", "yyyy"}}));
    testing_support::WriteFile(folder.File("sub/c.pkg"), PackageBytes({{"dir\\z", ""}}));
    testing_support::WriteFile(folder.File("damaged.pkg"), "not a package at all");
    platform::MakeFifo(folder.File("fifo.pkg").c_str());  // must be refused without blocking
    return true;
  }();
  (void)made;
  return folder.path().native();
}

// True when `packagePath` (as the manager recorded it: '\\' separators, relative to the packages'
// folder when not absolute) is one of the sound packages made above.
bool IsSoundPackage(const std::string& folder, std::string packagePath) {
  namespace fs = std::filesystem;
  for (char& c : packagePath)
    if (c == '\\') c = '/';
  fs::path path(packagePath);
  if (path.is_relative()) path = fs::path(folder) / path;
  for (const char* sound : {"a.pkg", "b.pkg", "sub/c.pkg"}) {
    std::error_code error;
    if (fs::equivalent(path, fs::path(folder) / sound, error)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = ConfigFolder();
  // The configuration file goes into the packages' folder; WriteInputFile writes its own folder, so
  // the bytes are copied across.
  testing_support::WriteFile(folder + "/package.cfg",
                             std::string(reinterpret_cast<const char*>(data), size));
  // Relative words of the marker form resolve against the current folder, which is the packages'
  // folder only while the manager is built (libFuzzer's own paths may be relative).
  std::unique_ptr<CPackageManager> built;
  {
    testing_support::ScopedCurrentDirectory inFolder(folder);
    built.reset(new CPackageManager(folder.c_str(), "package.cfg"));
  }
  CPackageManager& manager = *built;
  if (manager.Packages().size() > 1000) std::abort();  // the file is at most a few KiB of words
  std::vector<unsigned char> buffer;
  for (const CNameIndex::Entry& entry : manager.Index()) {
    const EntryLocation& location = entry.Location();
    const PackageRecord* mounted = nullptr;
    for (const PackageRecord& record : manager.Packages())
      if (record.reader == location.reader) mounted = &record;
    if (mounted == nullptr) std::abort();  // indexed from a package that is not mounted
    const std::string name(entry.Name());
    CStream* stream = manager.OpenFromPackage(name.c_str(), OPEN_READ);
    if (stream == nullptr) {
      if (IsSoundPackage(folder, mounted->path)) std::abort();  // every entry of these is sound
      continue;
    }
    buffer.resize(size_t(location.size) + 1);
    if (stream->Read(buffer.data(), uint32_t(buffer.size())) != location.size) std::abort();
    stream->Close();
  }
  return 0;
}
