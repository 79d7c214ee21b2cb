// A minimal host program: it loads the shared library the way a host does, calls its exports and
// prints what it saw, one line per step. It links nothing of the library itself, so the library's
// configuration step reads "package.cfg" beside this program.
//
// Usage: probe LIBRARY STEP...
//   load              load the library and look up its three functions   -> "load ok"
//   unload            unload it                                          -> "unload ok"
//   check NAME        LoadImgFile(NAME)                 -> "check NAME found COUNT" or "...
//   missing" add PACKAGE       AddPackage(PACKAGE)                                -> "add PACKAGE
//   1" or "... 0" copy FROM TO      replace the file TO with a copy of FROM            -> "copy ok"
// A step that cannot be carried out prints "<step> failed: <why>" and ends the run with status 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "respack/respack.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

struct Library {
  void* handle = nullptr;
  AddPackageFunction addPackage = nullptr;
  LoadImgFileFunction loadImgFile = nullptr;
  SaveImgFileFunction saveImgFile = nullptr;
};

int Fail(const char* step, const std::string& why) {
  std::printf("%s failed: %s\n", step, why.c_str());
  return 1;
}

bool Load(const char* path, Library* library, std::string* error) {
  library->handle = platform::LoadSharedLibrary(path, error);
  if (library->handle == nullptr) return false;
  library->addPackage = reinterpret_cast<AddPackageFunction>(
      platform::FindSharedLibrarySymbol(library->handle, "AddPackage"));
  library->loadImgFile = reinterpret_cast<LoadImgFileFunction>(
      platform::FindSharedLibrarySymbol(library->handle, "LoadImgFile"));
  library->saveImgFile = reinterpret_cast<SaveImgFileFunction>(
      platform::FindSharedLibrarySymbol(library->handle, "SaveImgFile"));
  if (library->addPackage != nullptr && library->loadImgFile != nullptr &&
      library->saveImgFile != nullptr) {
    return true;
  }
  *error = "an export is missing";
  platform::UnloadSharedLibrary(library->handle);
  *library = Library();
  return false;
}

// Loads an image set and frees what the library handed over.
void Check(const Library& library, const char* name) {
  uint32_t count = 0;
  uint32_t* values = nullptr;
  void** images = nullptr;
  if (library.loadImgFile(name, &count, &values, &images) != 1) {
    std::printf("check %s missing\n", name);
    return;
  }
  std::printf("check %s found %u\n", name, unsigned(count));
  for (uint32_t i = 0; i < count; ++i) ::operator delete(images[i]);
  ::operator delete(images);
  ::operator delete(values);
}

// Replaces `to` with the bytes of `from`. (Streams rather than std::filesystem::copy_file, which
// some runtimes refuse to let overwrite.)
bool ReplaceWithCopy(const char* from, const char* to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  return !out.fail();
}

// Saves a set of one image whose ROWS rows of 1 KiB all hold the byte ROWS & 0xFF.
int Save(const Library& library, const char* name, uint32_t rows) {
  std::string block(16 + size_t(rows) * 1024, char(rows & 0xFF));
  const uint32_t head[4] = {256, rows, 1024, 0};
  std::memcpy(&block[0], head, sizeof(head));
  void* images[1] = {&block[0]};
  return library.saveImgFile(name, 1, nullptr, images);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage", "probe LIBRARY STEP...");
  const char* libraryPath = argv[1];
  Library library;
  for (int i = 2; i < argc; ++i) {
    const char* step = argv[i];
    const bool loaded = library.handle != nullptr;
    if (std::strcmp(step, "load") == 0) {
      if (loaded) return Fail(step, "already loaded");
      std::string error;
      if (!Load(libraryPath, &library, &error)) return Fail(step, error);
      std::printf("load ok\n");
    } else if (std::strcmp(step, "unload") == 0) {
      if (!loaded) return Fail(step, "not loaded");
      const bool unloaded = platform::UnloadSharedLibrary(library.handle);
      library = Library();
      if (!unloaded) return Fail(step, "the system refused");
      std::printf("unload ok\n");
    } else if (std::strcmp(step, "check") == 0 && i + 1 < argc) {
      if (!loaded) return Fail(step, "not loaded");
      Check(library, argv[++i]);
    } else if (std::strcmp(step, "add") == 0 && i + 1 < argc) {
      if (!loaded) return Fail(step, "not loaded");
      const char* package = argv[++i];
      std::printf("add %s %d\n", package, int(library.addPackage(package)));
    } else if (std::strcmp(step, "save") == 0 && i + 2 < argc) {
      if (!loaded) return Fail(step, "not loaded");
      const char* name = argv[++i];
      const uint32_t rows = uint32_t(std::strtoul(argv[++i], nullptr, 10));
      std::printf("save %s %d\n", name, Save(library, name, rows));
    } else if (std::strcmp(step, "copy") == 0 && i + 2 < argc) {
      const char* from = argv[++i];
      const char* to = argv[++i];
      if (!ReplaceWithCopy(from, to))
        return Fail(step, std::string("cannot copy ") + from + " to " + to);
      std::printf("copy ok\n");
    } else {
      return Fail(step, "unknown step or missing argument");
    }
    std::fflush(stdout);
  }
  if (library.handle != nullptr) platform::UnloadSharedLibrary(library.handle);
  return 0;
}
