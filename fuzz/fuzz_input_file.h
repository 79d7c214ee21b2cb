// The fuzz targets hand their input to the library as a file: this writes it to one scratch file
// per process, replacing the previous input.
#ifndef RESPACK_FUZZ_FUZZ_INPUT_FILE_H_
#define RESPACK_FUZZ_FUZZ_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "support/test_support.h"

namespace fuzzing {

// Writes `size` bytes to the scratch file and returns its path.
inline const std::string& WriteInputFile(const uint8_t* data, size_t size, const char* name) {
  static respack::testing_support::TempDir folder;
  static const std::string path = folder.File(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || (size != 0 && std::fwrite(data, size, 1, file) != 1) ||
      std::fclose(file) != 0) {
    std::abort();  // the harness cannot work without its scratch file
  }
  return path;
}

// A file system whose debugger messages go nowhere: the editor's failure messages would only slow
// the fuzzer down.
inline respack::platform::FileSystem& QuietFileSystem() {
  struct Quiet : respack::platform::FileSystem {
    void DebugOutput(const char*) override {}
  };
  static Quiet quiet;
  return quiet;
}

}  // namespace fuzzing

#endif  // RESPACK_FUZZ_FUZZ_INPUT_FILE_H_
