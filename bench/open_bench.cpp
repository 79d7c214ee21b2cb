// Opening and reading resources: OpenFile + Read + Close of one whole 4 KiB or 256 KiB resource,
// from a mounted package (inflated into a pooled memory stream) and from disk (a pooled disk
// stream). "allocs/open" counts the heap allocations of one open-read-close after one warm-up
// round. InflateLimit is the floor for a package open of the same entry: libdeflate alone on the
// same packed bytes into a reused buffer, then one copy out, as Read makes; its zlib variant runs
// zlib's uncompress the same way, the inflation package opens used before libdeflate.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_data.h"
#include "manager/package_manager.h"
#include "stream/stream.h"
#include "support/test_support.h"

using namespace respack;

namespace {

// Each size once as a package entry and once as a disk file of the same bytes. Entry names are
// longer than a short-string buffer holds, as real resource paths are; the 4 KiB entry is also
// stored under a short name (15 characters or fewer).
struct Resources {
  testing_support::TempDir folder;
  std::string package = folder.File("resources.pkg");
  std::string small = "textures\\interface\\small_4k.bin";
  std::string large = "textures\\interface\\large_256k.bin";
  std::string smallShortName = "ui\\small.bin";
  std::string smallOnDisk = folder.File("small_4k.bin");
  std::string largeOnDisk = folder.File("large_256k.bin");
  std::string smallBytes;
  std::string largeBytes;

  Resources() {
    smallBytes = bench::MakeBytes(4 * 1024, 1);
    largeBytes = bench::MakeBytes(256 * 1024, 2);
    testing_support::WriteFile(
        package, testing_support::PackageBytes(
                     {{small, smallBytes}, {large, largeBytes}, {smallShortName, smallBytes}}));
    testing_support::WriteFile(smallOnDisk, smallBytes);
    testing_support::WriteFile(largeOnDisk, largeBytes);
  }
};

const Resources& TheResources() {
  static Resources resources;
  return resources;
}

// Opens `path`, reads it whole into `buffer` and closes it; false when it cannot be opened or read.
bool ReadWhole(CPackageManager& manager, const std::string& path, bool fromPackage,
               std::vector<char>& buffer) {
  CStream* stream = manager.OpenFile(path.c_str(), OPEN_READ, fromPackage);
  if (stream == nullptr) return false;
  const unsigned read = stream->Read(buffer.data(), unsigned(buffer.size()));
  stream->Close();
  return read == buffer.size();
}

void RunOpenReadClose(benchmark::State& state, const std::string& path, bool fromPackage,
                      size_t size) {
  CPackageManager manager(TheResources().package.c_str());
  std::vector<char> buffer(size);
  if (!ReadWhole(manager, path, fromPackage, buffer)) {  // warm-up: sizes the stream's block
    state.SkipWithError("cannot read the resource");
    return;
  }
  const uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    if (!ReadWhole(manager, path, fromPackage, buffer)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(size));
  state.counters["allocs/open"] = benchmark::Counter(double(bench::AllocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}

// range(0): resource size in KiB (4 or 256); range(1): 1 from the package, 0 from disk.
void BM_OpenReadClose(benchmark::State& state) {
  const Resources& resources = TheResources();
  const bool large = state.range(0) == 256;
  const bool fromPackage = state.range(1) != 0;
  const std::string& path = fromPackage ? (large ? resources.large : resources.small)
                                        : (large ? resources.largeOnDisk : resources.smallOnDisk);
  RunOpenReadClose(state, path, fromPackage, size_t(state.range(0)) * 1024);
}
BENCHMARK(BM_OpenReadClose)
    ->ArgNames({"KiB", "package"})
    ->ArgsProduct({{4, 256}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_OpenReadCloseShortName(benchmark::State& state) {
  RunOpenReadClose(state, TheResources().smallShortName, true, 4 * 1024);
}
BENCHMARK(BM_OpenReadCloseShortName)->Unit(benchmark::kMicrosecond)->UseRealTime();

// range(0): entry size in KiB (4 or 256); range(1): 0 libdeflate, 1 zlib's uncompress. The packed
// bytes are the package's own: the test writer packs each entry with zlib's compress, as here.
void BM_InflateLimit(benchmark::State& state) {
  const Resources& resources = TheResources();
  const std::string& content = state.range(0) == 256 ? resources.largeBytes : resources.smallBytes;
  const bool zlib = state.range(1) != 0;
  const std::string packed = testing_support::Compress(content);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (decompressor == nullptr) {
    state.SkipWithError("no decompressor");
    return;
  }
  std::vector<char> block(content.size());
  std::vector<char> out(content.size());
  const uint64_t before = bench::AllocationCount();
  for (auto _ : state) {
    bool inflated;
    if (zlib) {
      uLongf length = uLongf(block.size());
      inflated =
          uncompress(reinterpret_cast<Bytef*>(block.data()), &length,
                     reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) == Z_OK &&
          length == block.size();
    } else {
      inflated =
          libdeflate_zlib_decompress(decompressor, packed.data(), packed.size(), block.data(),
                                     block.size(), nullptr) == LIBDEFLATE_SUCCESS;
    }
    if (!inflated) {
      state.SkipWithError("inflate failed");
      break;
    }
    std::memcpy(out.data(), block.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(content.size()));
  state.counters["allocs/open"] = benchmark::Counter(double(bench::AllocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
  if (std::memcmp(out.data(), content.data(), content.size()) != 0)
    state.SkipWithError("inflated bytes differ");
  libdeflate_free_decompressor(decompressor);
}
BENCHMARK(BM_InflateLimit)
    ->ArgNames({"KiB", "zlib"})
    ->ArgsProduct({{4, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
