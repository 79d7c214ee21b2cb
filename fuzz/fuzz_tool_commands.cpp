// Fuzzes the respack tool's list, verify, extract, add and delete, called in-process on a mutated
// package. The input's first two bytes choose the edit (add or delete) and the name (one the
// package holds, or a new one); the rest is the package. Extract must create nothing outside its
// destination folder; an add or delete that reports success on a package that verified before must
// leave a package that verifies.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "package/mapped_package.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;
using namespace respack::tool;

namespace {

namespace fs = std::filesystem;

struct Workspace {
  testing_support::TempDir root;
  std::string package = root.File("pkg/input.pkg");
  std::string source = root.File("source.bin");
  std::string destination = root.File("out");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace* const work = [] {
    // The tool prints listings on standard output; only a crash or an abort matters here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    auto* made = new Workspace();
    testing_support::WriteFile(made->source, "content added by the fuzzer\n");
    return made;
  }();
  if (size < 2) return 0;
  const bool add = (data[0] & 1) == 0;
  const uint8_t nameChoice = data[1];
  testing_support::WriteFile(work->package,
                             std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  std::error_code ignored;
  fs::remove_all(work->destination, ignored);

  std::string name = "new/entry.txt";
  if (nameChoice < 0x80) {
    // Only to pick a name the package holds. The reader walks any directory, also one the editor
    // refuses, so that the edits meet damaged packages under the names they hold.
    CMappedPackage reader;
    std::vector<std::string> names;
    DirectoryEntry entry;
    if (reader.Open(work->package.c_str())) {
      for (bool more = reader.FirstEntry(entry); more && names.size() < 256;
           more = reader.NextEntry(entry)) {
        names.push_back(entry.name.c_str());
      }
    }
    if (!names.empty()) name = names[nameChoice % names.size()];
  }

  RunList({work->package});
  const bool soundBefore = RunVerify({work->package}) == kExitSuccess;
  CommandOptions extracting;
  extracting.directory = work->destination;
  extracting.jobs = 1;
  RunExtract({work->package}, extracting);
  for (const fs::directory_entry& item : fs::directory_iterator(work->root.path())) {
    const std::string itemName = item.path().filename().string();
    if (itemName != "pkg" && itemName != "source.bin" && itemName != "out") std::abort();
  }
  CommandOptions adding;
  adding.entryName = name;
  const int edited =
      add ? RunAdd({work->package, work->source}, adding) : RunDelete({work->package, name});
  if (edited == kExitSuccess && soundBefore && RunVerify({work->package}) != kExitSuccess)
    std::abort();  // a sound package edited successfully must stay sound
  return 0;
}
