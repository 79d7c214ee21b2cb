// Fuzzes the image-set loader. The input is an image-set file on disk, loaded through LoadImgFile
// by a resource manager that has no package mounted; whatever it hands over is freed as a host
// would.
#include <cstddef>
#include <cstdint>
#include <new>

#include "fuzz_input_file.h"
#include "manager/package_manager.h"
#include "respack/respack.h"

using namespace respack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CPackageManager manager("no-such-package");
  const std::string& path = fuzzing::WriteInputFile(data, size, "input.img");
  uint32_t count = 0;
  uint32_t* values = nullptr;
  void** images = nullptr;
  if (LoadImgFile(path.c_str(), &count, &values, &images)) {
    for (uint32_t i = 0; i < count; ++i) ::operator delete(images[i]);
    ::operator delete(images);
    ::operator delete(values);
  }
  return 0;
}
