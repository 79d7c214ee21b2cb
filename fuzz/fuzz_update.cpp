// Fuzzes update: the input is a script of changes to a small folder. The folder is packed with
// create, then each step changes the folder (or spoils packed bytes of the package) and updates the
// package, which must then hold what a fresh create makes of the folder: the same names, in the
// same order, with the same content. When create refuses the folder, update must refuse it too.
//
// Script: one byte picks how many files the first folder has, each then written by one write step.
// Steps are a byte each for the kind and the path, and a few more as the kind needs: a write takes
// a length and a fill byte; a same-size change takes an offset; a spoiled byte takes an offset.
#include <stdlib.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "package/entry_inflater.h"
#include "package/mapped_package.h"
#include "support/test_support.h"

using namespace respack;
using namespace respack::tool;

namespace {

namespace fs = std::filesystem;

// The paths a script names: twins in letter case, a file inside a folder, and a path that is a
// file in one step and a folder in another.
const char* const kPaths[] = {"a.txt", "A.TXT", "b/c.bin", "b/C.bin", "b", "d", "d/e", "z.dat"};

class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Writes `bytes` to `path`; a path below a file cannot be written, and the step then does nothing.
void Put(const fs::path& path, const std::string& bytes) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::pair<std::string, std::string>> Contents(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> contents;
  CMappedPackage reader;
  if (!reader.Open(path.c_str())) std::abort();  // a package the tool wrote must open
  CEntryInflater inflater;
  DirectoryEntry entry;
  for (bool more = reader.FirstEntry(entry); more; more = reader.NextEntry(entry)) {
    std::string content(entry.size, '\0');
    if (!reader
             .ReadEntry(inflater, content.empty() ? nullptr : &content[0], entry.size, entry.offset,
                        entry.packedSize)
             .ok()) {
      std::abort();  // a package the tool wrote holds sound entries
    }
    contents.emplace_back(entry.name, std::move(content));
  }
  return contents;
}

void Write(const fs::path& path, Script& script) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
  const size_t length = script.next() % 48;
  const uint8_t fill = script.next();
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char(fill + i * (fill | 1));
  Put(path, bytes);
}

// Other bytes of the same length and the same Adler-32: +1, -2, +1 on three bytes in a row.
void SameSizeAndSum(const fs::path& path, Script& script) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return;
  std::string bytes = testing_support::ReadFile(path.string());
  if (bytes.size() < 3) return;
  const size_t at = script.next() % (bytes.size() - 2);
  bytes[at] = char(uint8_t(bytes[at]) + 1);
  bytes[at + 1] = char(uint8_t(bytes[at + 1]) - 2);
  bytes[at + 2] = char(uint8_t(bytes[at + 2]) + 1);
  Put(path, bytes);
}

// Flips one byte of the package's data region: an entry's packed bytes (or unused ones), never its
// header or directory, so that update still reads the package and must repair what it spoils.
void SpoilPackedByte(const std::string& package, Script& script) {
  std::error_code error;
  if (!fs::is_regular_file(package, error)) return;
  std::string bytes = testing_support::ReadFile(package);
  if (bytes.size() < 16) return;
  const uint32_t dataEnd = uint32_t(uint8_t(bytes[8])) | uint32_t(uint8_t(bytes[9])) << 8 |
                           uint32_t(uint8_t(bytes[10])) << 16 | uint32_t(uint8_t(bytes[11])) << 24;
  if (dataEnd <= 16 || dataEnd > bytes.size()) return;
  const size_t at = 16 + (size_t(script.next()) * 257 + script.next()) % (dataEnd - 16);
  bytes[at] = char(bytes[at] ^ 0x41);
  Put(package, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testing_support::TempDir* const root = [] {
    // The tool prints listings on standard output; only a crash or an abort matters here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    // Every step writes and flushes three packages: in memory (tmpfs) where the system has it, a
    // flush costs nothing, and the target runs hundreds of inputs a second instead of dozens.
    std::error_code error;
    if (fs::is_directory("/dev/shm", error)) setenv("TMPDIR", "/dev/shm", 1);
    return new testing_support::TempDir();
  }();
  const fs::path folder = fs::path(root->path()) / "src";
  const std::string package = root->File("p.pkg");
  const std::string fresh = root->File("fresh.pkg");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::remove(package, ignored);
  fs::create_directories(folder, ignored);

  // The tool names entries after the folder as given: it works in the scratch folder, which stops
  // being the current folder again before libFuzzer reads or writes its own relative paths.
  const testing_support::ScopedCurrentDirectory inRoot(root->path());
  Script script(data, size);
  const size_t files = script.next() % 6;
  for (size_t i = 0; i < files; ++i) Write(folder / kPaths[script.next() % 8], script);
  CommandOptions options;
  options.jobs = 1 + script.next() % 2;
  if (RunCreate({package, "src"}, options) != kExitSuccess) return 0;

  for (int step = 0; step < 6 && script.more(); ++step) {
    const uint8_t kind = script.next();
    const fs::path path = folder / kPaths[script.next() % 8];
    switch (kind % 5) {
      case 0:
        Write(path, script);
        break;
      case 1:
        SameSizeAndSum(path, script);
        break;
      case 2:
        fs::remove_all(path, ignored);
        break;
      case 3:
        SpoilPackedByte(package, script);
        break;
      default:
        // A folder in place of a file, or a file in place of a folder.
        fs::remove_all(path, ignored);
        if (kind & 0x80) {
          Put(path / "inner", "inside");
        } else {
          Put(path, "outside");
        }
        break;
    }
    const int updated = RunUpdate({package, "src"}, options);
    fs::remove(fresh, ignored);
    const int created = RunCreate({fresh, "src"}, options);
    if (created != kExitSuccess) {
      if (updated == kExitSuccess) std::abort();  // update took what create refuses
      continue;
    }
    if (updated != kExitSuccess) std::abort();  // create packs the folder, update did not
    if (Contents(package) != Contents(fresh)) std::abort();  // not what create makes
  }
  return 0;
}
