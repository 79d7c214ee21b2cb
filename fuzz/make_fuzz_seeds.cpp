// Writes small, well-formed seed inputs for the fuzz targets:
//   make_fuzz_seeds <folder>  ->  <folder>/package_reader/*, <folder>/package_editor/*,
//                                 <folder>/image_set/*
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::PackageBytes;
using testing_support::Word32;
using testing_support::WriteFile;

// An image set as the format lays it out; `values` empty means no value table.
std::string ImageSetBytes(const std::vector<std::string>& blocks,
                          const std::vector<uint32_t>& values) {
  std::string bytes = std::string("VOK", 4) + Word32(0) + Word32(10) +
                      Word32(uint32_t(blocks.size())) + Word32(values.empty() ? 0 : 1);
  for (const std::string& block : blocks) bytes += Word32(uint32_t(block.size()));
  for (uint32_t value : values) bytes += Word32(value);
  for (const std::string& block : blocks) bytes += block;
  return bytes;
}

// A block with the 16-byte head and height * pitch image bytes.
std::string ImageBlock(uint32_t width, uint32_t height, uint32_t pitch, uint32_t kind) {
  std::string bytes = Word32(width) + Word32(height) + Word32(pitch) + Word32(kind);
  for (uint32_t i = 0; i < height * pitch; ++i) bytes += char(i * 37);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // The package reader and the package editor start from the same packages.
  const std::vector<std::pair<std::string, std::string>> packages = {
      {"empty.pkg", PackageBytes({})},
      {"one.pkg", PackageBytes({{"readme.txt", "hello, package"}})},
      {"tree.pkg", PackageBytes({{"data\\a.bin", std::string(3000, 'a')},
                                 {"Data/Sub/B.TXT", "mixed case and separators"},
                                 {"empty", ""},
                                 {"data\\a.bin", "a later record of one name"}})}};
  for (const char* target : {"/package_reader/", "/package_editor/"}) {
    for (const auto& [name, bytes] : packages)
      WriteFile(argv[1] + std::string(target) + name, bytes);
  }

  const std::string sets = std::string(argv[1]) + "/image_set/";
  WriteFile(sets + "one.img", ImageSetBytes({ImageBlock(2, 2, 8, 1)}, {}));
  WriteFile(sets + "values.img",
            ImageSetBytes({ImageBlock(3, 2, 8, 2), ImageBlock(1, 1, 4, 0)}, {7, 0xFFFFFFFF}));
  WriteFile(
      sets + "three.img",
      ImageSetBytes({ImageBlock(0, 0, 0, 0), ImageBlock(4, 1, 4, 1), ImageBlock(1, 3, 2, 3)}, {}));
  return 0;
}
