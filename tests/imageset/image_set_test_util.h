// Helpers for the image-set tests of the core library and of the shared library: image blocks in
// memory, raw image-set bytes written word by word, and a load result that frees what it received.
#ifndef RESPACK_TESTS_IMAGESET_IMAGE_SET_TEST_UTIL_H_
#define RESPACK_TESTS_IMAGESET_IMAGE_SET_TEST_UTIL_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "respack/respack.h"
#include "support/test_support.h"

namespace imageset_testing {

// The magic "VOK\0" as the header's first little-endian word.
constexpr uint32_t kMagicWord = 0x004B4F56;

// Little-endian words back to back.
inline std::string Words(std::initializer_list<uint32_t> words) {
  std::string bytes;
  for (uint32_t word : words) bytes += respack::testing_support::Word32(word);
  return bytes;
}

// A set of `count` one-byte images without values; the count tells sets apart once loaded.
inline std::string OneByteImageSet(uint32_t count) {
  std::string bytes = Words({kMagicWord, 0, 10, count, 0});
  for (uint32_t i = 0; i < count; ++i) bytes += respack::testing_support::Word32(1);
  return bytes + std::string(count, 'i');
}

// One image block in memory: a head of four native words and image bytes, followed by `slack` more
// bytes that are not part of the block, so that a save writing past the block's length shows.
struct TestImage {
  std::vector<unsigned char> storage;
  uint32_t length = 0;  // the block's length by the block length rule

  void* data() { return storage.data(); }
  // The block's bytes as a save must write them: the first `length` bytes.
  std::string Block() const {
    return std::string(reinterpret_cast<const char*>(storage.data()), length);
  }
};

// Computed here in 64 bits and cut to 32, independently of the library's 32-bit arithmetic.
inline uint32_t ExpectedLength(uint32_t width, uint32_t height, uint32_t pitch, uint32_t kind) {
  uint64_t length = 16 + uint64_t(height) * pitch;
  if (kind == 2) length += uint64_t(width) * height;
  return uint32_t(length & 0xFFFFFFFFu);
}

inline TestImage MakeImage(uint32_t width, uint32_t height, uint32_t pitch, uint32_t kind,
                           unsigned seed, size_t slack = 8) {
  TestImage image;
  image.length = ExpectedLength(width, height, pitch, kind);
  image.storage.resize(size_t(image.length) + slack);
  for (size_t i = 0; i < image.storage.size(); ++i) {
    image.storage[i] = static_cast<unsigned char>(seed * 31u + i * 7u + (i >> 8));
  }
  const uint32_t head[4] = {width, height, pitch, kind};
  std::memcpy(image.storage.data(), head, sizeof(head));
  return image;
}

inline std::vector<void*> Pointers(std::vector<TestImage>& images) {
  std::vector<void*> pointers;
  for (TestImage& image : images) pointers.push_back(image.data());
  return pointers;
}

// The bytes a set of these images must be saved as.
inline std::string ExpectedFile(const std::vector<TestImage>& images,
                                const std::vector<uint32_t>* values) {
  std::string bytes =
      Words({kMagicWord, 0, 10, uint32_t(images.size()), values != nullptr ? 1u : 0u});
  for (const TestImage& image : images) bytes += respack::testing_support::Word32(image.length);
  if (values != nullptr) {
    for (uint32_t value : *values) bytes += respack::testing_support::Word32(value);
  }
  for (const TestImage& image : images) bytes += image.Block();
  return bytes;
}

// One call of LoadImgFile (the core's or a shared library's) with recognisable values in the
// out-variables beforehand; frees whatever the call hands over.
class LoadResult {
 public:
  LoadResult(LoadImgFileFunction load, const char* path) {
    ok = load(path, &count, &values, &images);
  }
  ~LoadResult() {
    if (ok != 1) return;
    if (values != &valuesSentinel_) ::operator delete(values);
    if (images != &imagesSentinel_) {
      for (uint32_t i = 0; i < count; ++i) ::operator delete(images[i]);
      ::operator delete(images);
    }
  }
  LoadResult(const LoadResult&) = delete;
  LoadResult& operator=(const LoadResult&) = delete;

  static constexpr uint32_t kCountSentinel = 0xC0C0C0C0u;

  bool ValuesUntouched() const { return values == &valuesSentinel_; }
  bool ImagesUntouched() const { return images == &imagesSentinel_; }
  bool NothingWritten() const {
    return count == kCountSentinel && ValuesUntouched() && ImagesUntouched();
  }
  std::vector<uint32_t> Values() const { return std::vector<uint32_t>(values, values + count); }
  // The first `length` bytes of block `index`.
  std::string Block(uint32_t index, uint32_t length) const {
    return std::string(static_cast<const char*>(images[index]), length);
  }

  unsigned char ok = 0;
  uint32_t count = kCountSentinel;
  uint32_t* values = &valuesSentinel_;
  void** images = &imagesSentinel_;

 private:
  uint32_t valuesSentinel_ = 0;
  void* imagesSentinel_ = nullptr;
};

}  // namespace imageset_testing

#endif  // RESPACK_TESTS_IMAGESET_IMAGE_SET_TEST_UTIL_H_
