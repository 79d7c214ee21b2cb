// LoadImgFile throughput: one image set loaded whole, from a mounted package and from disk, and its
// blocks freed again as a host would. Two sets of about 256 KiB each: 16 images of 16 KiB and 256
// images of 1 KiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench_data.h"
#include "manager/package_manager.h"
#include "respack/respack.h"
#include "support/test_support.h"

using namespace respack;

namespace {

struct ImageSet {
  std::string package;  // holds the set under `entry`
  std::string entry;
  std::string disk;  // the same set as a disk file
  int64_t bytes = 0;
};

// A set of `count` square RGBA images whose blocks together make about 256 KiB, written by
// SaveImgFile and then also packed into a package.
const ImageSet& SetOf(int count) {
  static testing_support::TempDir folder;
  static std::map<int, ImageSet> sets;
  ImageSet& set = sets[count];
  if (!set.disk.empty()) return set;

  const uint32_t side = count == 16 ? 64 : 16;  // 16 + side * 4 * side bytes per block
  std::vector<std::string> blocks;
  std::vector<void*> pointers;
  std::vector<uint32_t> values;
  for (int i = 0; i < count; ++i) {
    const std::string head = testing_support::Word32(side) + testing_support::Word32(side) +
                             testing_support::Word32(side * 4) + testing_support::Word32(1);
    blocks.push_back(head + bench::MakeBytes(size_t(side) * side * 4, uint32_t(i)));
    values.push_back(uint32_t(i));
  }
  for (std::string& block : blocks) pointers.push_back(&block[0]);
  set.disk = folder.File("set" + std::to_string(count) + ".img");
  if (!SaveImgFile(set.disk.c_str(), uint32_t(count), values.data(), pointers.data())) return set;
  const std::string bytes = testing_support::ReadFile(set.disk);
  set.bytes = int64_t(bytes.size());
  set.entry = "sprites\\set" + std::to_string(count) + ".img";
  set.package = folder.File("sets" + std::to_string(count) + ".pkg");
  testing_support::WriteFile(set.package, testing_support::PackageBytes({{set.entry, bytes}}));
  return set;
}

// range(0): images in the set; range(1): 1 from the package, 0 from disk.
void BM_LoadImgFile(benchmark::State& state) {
  const ImageSet& set = SetOf(int(state.range(0)));
  if (set.bytes == 0) {
    state.SkipWithError("SaveImgFile failed");
    return;
  }
  CPackageManager manager(set.package.c_str());  // the manager LoadImgFile finds
  const std::string& path = state.range(1) != 0 ? set.entry : set.disk;
  for (auto _ : state) {
    uint32_t count = 0;
    uint32_t* values = nullptr;
    void** images = nullptr;
    if (!LoadImgFile(path.c_str(), &count, &values, &images)) {
      state.SkipWithError("LoadImgFile failed");
      break;
    }
    for (uint32_t i = 0; i < count; ++i) ::operator delete(images[i]);
    ::operator delete(images);
    ::operator delete(values);
  }
  state.SetBytesProcessed(state.iterations() * set.bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));  // images/s
}
BENCHMARK(BM_LoadImgFile)
    ->ArgNames({"images", "package"})
    ->ArgsProduct({{16, 256}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
