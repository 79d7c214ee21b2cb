// The two ways a load takes packed bytes out of a package: inflated in place from a mapped window,
// or read from the file into a buffer of their own first (what an entry longer than a window gets).
// One entry of 32 MiB (16-symbol bytes, packed to about 18 MiB) is opened, read whole and closed,
// once with windows larger than it and once with windows of 1 MiB, which send it to the read path;
// the figure of the window path is also what a view of the entry's own for each load would cost
// at best. And loads of small entries spread over a package larger than the bound, so that nearly
// every load maps a window (after unmapping the least recently used one).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_data.h"
#include "manager/package_manager.h"
#include "package/view_cache.h"
#include "stream/stream.h"
#include "support/test_support.h"

using namespace respack;

namespace {

struct LargeEntry {
  testing_support::TempDir folder;
  std::string package = folder.File("large.pkg");
  std::string name = "data\\large.bin";
  std::string bytes = bench::MakeBytes(32u << 20, 5);

  LargeEntry() {
    testing_support::WriteFile(package, testing_support::PackageBytes({{name, bytes}}));
  }
};

void BM_LargeEntryLoad(benchmark::State& state) {
  static LargeEntry entry;
  const bool throughWindow = state.range(0) == 1;
  testing_support::ScopedViewLimits limits(throughWindow ? 64u << 20 : 1u << 20, uint64_t(1) << 30);
  CPackageManager manager(entry.package.c_str());
  std::vector<char> buffer(entry.bytes.size());
  const uint64_t refusalsBefore = CViewCache::Shared().Stats().refusals;
  for (auto _ : state) {
    CStream* stream = manager.OpenFromPackage(entry.name.c_str(), OPEN_READ);
    if (stream == nullptr) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(stream->Read(buffer.data(), unsigned(buffer.size())));
    stream->Close();
  }
  const bool readFromFile = CViewCache::Shared().Stats().refusals != refusalsBefore;
  if (readFromFile == throughWindow) state.SkipWithError("the load took the other path");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entry.bytes.size()));
  state.SetLabel(throughWindow ? "inflated from a window" : "read from the file first");
}
BENCHMARK(BM_LargeEntryLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

struct SpreadEntries {
  testing_support::TempDir folder;
  std::string package = folder.File("spread.pkg");
  std::vector<std::string> names;

  SpreadEntries() {
    // 256 entries of 4 KiB, each behind 256 KiB of filler: a package of 65 MiB.
    std::vector<testing_support::TestEntry> entries;
    for (int i = 0; i < 256; ++i) {
      entries.push_back(
          {"filler\\" + std::to_string(i), bench::MakeBytes(256u << 10, uint32_t(i), 256)});
      names.push_back(bench::EntryName(i));
      entries.push_back({names.back(), bench::MakeBytes(4096, uint32_t(i))});
    }
    testing_support::WriteFile(package, testing_support::PackageBytes(entries));
  }
};

// Loads of 4 KiB entries in random order from a package of 65 MiB through windows of 1 MiB and a
// bound of 4 MiB: almost every load maps a window. Against the same loads with windows that hold
// the whole package (arg 1), which never map after the first.
void BM_SpreadLoads(benchmark::State& state) {
  static SpreadEntries spread;
  const bool fits = state.range(0) == 1;
  testing_support::ScopedViewLimits limits(fits ? 128u << 20 : 1u << 20,
                                           fits ? uint64_t(1) << 30 : uint64_t(4) << 20);
  CPackageManager manager(spread.package.c_str());
  std::vector<char> buffer(4096);
  uint32_t state32 = 1;
  const uint64_t mapsBefore = CViewCache::Shared().Stats().maps;
  for (auto _ : state) {
    state32 = state32 * 1664525u + 1013904223u;
    const std::string& name = spread.names[(state32 >> 8) % spread.names.size()];
    CStream* stream = manager.OpenFromPackage(name.c_str(), OPEN_READ);
    if (stream == nullptr) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(stream->Read(buffer.data(), unsigned(buffer.size())));
    stream->Close();
  }
  state.counters["maps/load"] = double(CViewCache::Shared().Stats().maps - mapsBefore) /
                                double(state.iterations() == 0 ? 1 : state.iterations());
  state.SetLabel(fits ? "windows hold the package" : "1 MiB windows, 4 MiB bound");
}
BENCHMARK(BM_SpreadLoads)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
