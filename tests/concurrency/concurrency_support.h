// Helpers of the concurrency tests: image sets whose every byte tells which set and which version
// they are, and a runner that starts threads together and collects what they found. Worker threads
// never use GoogleTest's assertions; they report failures as text, which the main thread asserts
// on after joining them.
#ifndef RESPACK_TESTS_CONCURRENCY_CONCURRENCY_SUPPORT_H_
#define RESPACK_TESTS_CONCURRENCY_CONCURRENCY_SUPPORT_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "respack/respack.h"
#include "support/test_support.h"

namespace concurrency_testing {

// The file of image set `set` in version `version`: a few images of different sizes (up to some
// tens of KB, so that inflating takes a while), a value table on every other set, every byte
// depending on set, version, image and position.
inline std::string ImageSetBytes(int set, int version) {
  const uint32_t count = uint32_t(2 + set % 4);
  const bool hasValues = set % 2 == 0;
  std::vector<std::string> blocks;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t width = 8 + uint32_t((set * 13 + int(i) * 29 + version * 7) % 96);
    const uint32_t height = 8 + uint32_t((set * 5 + int(i) * 11) % 64);
    const uint32_t pitch = width * 4;
    std::string block =
        respack::testing_support::Word32(width) + respack::testing_support::Word32(height) +
        respack::testing_support::Word32(pitch) + respack::testing_support::Word32(0);
    const uint32_t seed = uint32_t(set * 1000003 + version * 7919 + int(i) * 104729);
    for (uint32_t b = 0; b < height * pitch; ++b) {
      // Runs of equal bytes with some noise: compressible, as art is.
      block += char((seed + (b / 16) * 31u + ((b * 2654435761u) >> 29)) & 0xFF);
    }
    blocks.push_back(block);
  }
  std::string bytes = respack::testing_support::Word32(0x004B4F56) +
                      respack::testing_support::Word32(0) + respack::testing_support::Word32(10) +
                      respack::testing_support::Word32(count) +
                      respack::testing_support::Word32(hasValues ? 1 : 0);
  for (const std::string& block : blocks)
    bytes += respack::testing_support::Word32(uint32_t(block.size()));
  if (hasValues) {
    for (uint32_t i = 0; i < count; ++i) {
      bytes += respack::testing_support::Word32(uint32_t(set * 100 + version * 10) + i);
    }
  }
  for (const std::string& block : blocks) bytes += block;
  return bytes;
}

// A loaded set flattened back into the file's layout (header, sizes, values, blocks), so that it
// compares byte for byte with ImageSetBytes. Block lengths come from their heads (kind 0).
inline std::string Flatten(uint32_t count, const uint32_t* values, void** images) {
  std::string bytes = respack::testing_support::Word32(0x004B4F56) +
                      respack::testing_support::Word32(0) + respack::testing_support::Word32(10) +
                      respack::testing_support::Word32(count) +
                      respack::testing_support::Word32(values != nullptr ? 1 : 0);
  std::vector<uint32_t> lengths;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t head[4];
    std::memcpy(head, images[i], sizeof(head));
    lengths.push_back(16 + head[1] * head[2]);
    bytes += respack::testing_support::Word32(lengths.back());
  }
  for (uint32_t i = 0; values != nullptr && i < count; ++i) {
    bytes += respack::testing_support::Word32(values[i]);
  }
  for (uint32_t i = 0; i < count; ++i) {
    bytes.append(static_cast<const char*>(images[i]), lengths[i]);
  }
  return bytes;
}

// Loads `name` with `load` and gives back the flattened set, or "" when the load fails. Frees
// every block.
inline std::string LoadFlat(LoadImgFileFunction load, const std::string& name) {
  uint32_t count = 0;
  uint32_t* values = nullptr;
  void** images = nullptr;
  if (!load(name.c_str(), &count, &values, &images)) return std::string();
  std::string flat = Flatten(count, values, images);
  for (uint32_t i = 0; i < count; ++i) ::operator delete(images[i]);
  ::operator delete(images);
  ::operator delete(values);
  return flat;
}

// Saves with `save` the set whose file is `bytes` (the layout ImageSetBytes makes), handing it
// over as a host would: the blocks, and the value table when the set has one.
inline unsigned char SaveFlat(SaveImgFileFunction save, const std::string& path,
                              const std::string& bytes) {
  uint32_t count = 0, hasValues = 0;
  std::memcpy(&count, bytes.data() + 12, 4);
  std::memcpy(&hasValues, bytes.data() + 16, 4);
  std::vector<uint32_t> values(count);
  std::vector<std::string> blocks;
  size_t position = 20 + 4 * size_t(count) * (hasValues ? 2 : 1);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 20 + 4 * i, 4);
    if (hasValues) std::memcpy(&values[i], bytes.data() + 20 + 4 * (count + i), 4);
    blocks.push_back(bytes.substr(position, length));
    position += length;
  }
  std::vector<void*> images;
  for (std::string& block : blocks) images.push_back(&block[0]);
  return save(path.c_str(), count, hasValues ? values.data() : nullptr, images.data());
}

// Runs `work(thread)` on `threads` threads that start together and returns, per thread, the
// failures it reported (empty: none).
inline std::vector<std::string> RunTogether(int threads,
                                            const std::function<std::string(int)>& work) {
  std::vector<std::string> failures(static_cast<size_t>(threads));
  std::atomic<int> waiting{threads};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      failures[size_t(t)] = work(t);
    });
  }
  for (std::thread& thread : running) thread.join();
  return failures;
}

// The first failure reported, or "" when no thread reported one.
inline std::string FirstFailure(const std::vector<std::string>& failures) {
  for (const std::string& failure : failures) {
    if (!failure.empty()) return failure;
  }
  return std::string();
}

}  // namespace concurrency_testing

#endif  // RESPACK_TESTS_CONCURRENCY_CONCURRENCY_SUPPORT_H_
