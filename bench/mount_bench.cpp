// Mounting: CPackageManager::MountPackage on packages of 100, 1,000 and 10,000 small entries.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "bench_data.h"
#include "manager/package_manager.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::TestEntry;

// One package file per entry count, made on first use and kept for the whole run.
const std::string& PackageWithEntries(int count) {
  static TempDir folder;
  static std::map<int, std::string> paths;
  std::string& path = paths[count];
  if (path.empty()) {
    std::vector<TestEntry> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back({bench::EntryName(i), bench::MakeBytes(256, uint32_t(i))});
    }
    path = folder.File("mount-" + std::to_string(count) + ".pkg");
    testing_support::WriteFile(path, testing_support::PackageBytes(entries));
  }
  return path;
}

// Each iteration mounts the package into a manager that holds nothing yet. Making the manager and
// destroying it (unmapping the package, freeing the index) are not timed.
void BM_MountPackage(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::string& path = PackageWithEntries(count);
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<CPackageManager>(nullptr);
    state.ResumeTiming();
    if (!manager->MountPackage(path.c_str())) state.SkipWithError("mount failed");
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);  // entries/s
  state.counters["entries"] = double(count);
}
BENCHMARK(BM_MountPackage)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
