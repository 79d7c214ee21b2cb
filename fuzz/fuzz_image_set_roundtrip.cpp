// Fuzzes SaveImgFile and LoadImgFile together. The input chooses an image set: the count, whether
// there is a value table and its values, and each block's four head words and image bytes (heads
// with sizes too large for a fuzz input are cut down so that every block the save reads exists).
// Whenever SaveImgFile accepts the set, LoadImgFile must give back the same count, the same values
// and blocks identical byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "manager/package_manager.h"
#include "respack/respack.h"
#include "support/test_support.h"

using namespace respack;

namespace {

// Reads the input from the front; past its end every read gives zeros.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint32_t Word() {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= uint32_t(Byte()) << (8 * i);
    return word;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

constexpr uint64_t kBlockCap = 1u << 16;

// The block length the format gives a head: 16 + height * pitch, plus width * height for kind 2.
uint64_t BlockLength(uint32_t width, uint32_t height, uint32_t pitch, uint32_t kind) {
  const uint64_t rows = uint64_t(height) * pitch;
  const uint64_t plane = kind == 2 ? uint64_t(width) * height : 0;
  // Each term fits 64 bits but their sum may not: saturate, so that a huge block is never taken
  // for a small one.
  if (rows > UINT64_MAX - 16 - plane) return UINT64_MAX;
  return 16 + rows + plane;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempDir folder;
  static const std::string path = folder.File("set.img");
  static CPackageManager manager("no-such-package");  // loads come from the disk
  InputReader input(data, size);
  const uint32_t count = input.Byte() % 9;
  const bool hasValues = (input.Byte() & 1) != 0;
  std::vector<uint32_t> values;
  for (uint32_t i = 0; hasValues && i < count; ++i) values.push_back(input.Word());
  std::vector<std::vector<unsigned char>> blocks(count);
  std::vector<void*> images(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t width = input.Word(), height = input.Word(), pitch = input.Word();
    const uint32_t kind = input.Word();
    if (BlockLength(width, height, pitch, kind) > kBlockCap) {
      // Keep the fuzzer's choice of kind and bit patterns, but small.
      width &= 0xFF;
      height &= 0xFF;
      pitch &= 0xFF;
    }
    std::vector<unsigned char>& block = blocks[i];
    block.resize(size_t(BlockLength(width, height, pitch, kind)));
    const uint32_t head[4] = {width, height, pitch, kind};
    std::memcpy(block.data(), head, sizeof head);
    for (size_t j = 16; j < block.size(); ++j) block[j] = input.Byte();
    images[i] = block.data();
  }

  if (!SaveImgFile(path.c_str(), count, hasValues ? values.data() : nullptr, images.data()))
    return 0;
  uint32_t loadedCount = 0;
  uint32_t* loadedValues = nullptr;
  void** loadedImages = nullptr;
  if (!LoadImgFile(path.c_str(), &loadedCount, &loadedValues, &loadedImages)) std::abort();
  if (loadedCount != count || (loadedValues != nullptr) != hasValues) std::abort();
  if (hasValues && count != 0 &&
      std::memcmp(loadedValues, values.data(), count * sizeof(uint32_t)) != 0)
    std::abort();
  for (uint32_t i = 0; i < count; ++i) {
    if (std::memcmp(loadedImages[i], blocks[i].data(), blocks[i].size()) != 0) std::abort();
    ::operator delete(loadedImages[i]);
  }
  ::operator delete(loadedImages);
  ::operator delete(loadedValues);
  return 0;
}
