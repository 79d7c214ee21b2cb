// Mounting: CPackageManager::MountPackage on packages of 100 to 100,000 small entries, and the
// same mount set against the least work a mount could do (see BM_MountAgainstLimit).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "alloc_counter.h"
#include "bench_data.h"
#include "manager/package_manager.h"
#include "package/package_format.h"
#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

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
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// What the limit keeps per entry: the record's four words.
struct LimitLocation {
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
  uint32_t packedSize;
};

// The least a mount could do with the standard library: map the file, walk the directory with
// the fewest checks that keep every read inside the file, and put each normalized name into an
// unordered map reserved to the header's count. The map and the mapping are left to the caller.
bool MountLimit(const char* path, platform::MappedFile* mapped,
                std::unordered_map<std::string, LimitLocation>* names) {
  if (!platform::MapFileReadOnly(path, mapped) || mapped->size < kPackageHeaderSize) return false;
  const unsigned char* const data = mapped->data;
  const uint32_t fileSize = mapped->size;
  const int32_t count = int32_t(LoadLittleEndian32(data + 4));
  uint32_t position = LoadLittleEndian32(data + 8);
  if (count <= 0) return true;
  names->reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    if (position > fileSize || fileSize - position < kDirectoryRecordFixedSize) break;
    const uint32_t length = LoadLittleEndian16(data + position);
    if (fileSize - position - kDirectoryRecordFixedSize < length) break;
    std::string key(reinterpret_cast<const char*>(data + position + 2), length);
    for (char& c : key) c = c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    const unsigned char* words = data + position + 2 + length;
    (*names)[std::move(key)] =
        LimitLocation{LoadLittleEndian32(words), LoadLittleEndian32(words + 4),
                      LoadLittleEndian32(words + 8), LoadLittleEndian32(words + 12)};
    position += kDirectoryRecordFixedSize + length;
  }
  return true;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration mounts the package once with MountPackage and once with MountLimit, one right
// after the other, so that both see the same load on a shared machine. The iteration's time is the
// mount's; the counters give the limit's time and the ratio of the two. Making and destroying the
// manager, the map and the mappings are not timed.
//
// One more, untimed, mount of each kind measures the heap: heap_bytes_per_entry is every byte the
// mount asks the heap for, divided by the entries. Both figures include the copies of the names
// (the index keeps its own, so that lookups never read the mapping): name_bytes_per_entry of each
// is the names' own bytes.
void BM_MountAgainstLimit(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::string& path = PackageWithEntries(count);
  uint64_t nameBytes = 0;
  for (int i = 0; i < count; ++i) nameBytes += bench::EntryName(i).size();

  uint64_t mountHeap = 0;
  uint64_t limitHeap = 0;
  {
    auto manager = std::make_unique<CPackageManager>(nullptr);
    const uint64_t before = bench::AllocatedBytes();
    if (!manager->MountPackage(path.c_str())) state.SkipWithError("mount failed");
    mountHeap = bench::AllocatedBytes() - before;
    if (manager->Index().Size() != size_t(count)) state.SkipWithError("names missing");
  }
  {
    platform::MappedFile mapped;
    std::unordered_map<std::string, LimitLocation> names;
    const uint64_t before = bench::AllocatedBytes();
    if (!MountLimit(path.c_str(), &mapped, &names)) state.SkipWithError("limit failed");
    limitHeap = bench::AllocatedBytes() - before;
    if (names.size() != size_t(count)) state.SkipWithError("limit names missing");
    platform::UnmapFile(&mapped);
  }

  double mountSeconds = 0;
  double limitSeconds = 0;
  for (auto _ : state) {
    auto manager = std::make_unique<CPackageManager>(nullptr);
    auto start = std::chrono::steady_clock::now();
    const bool mounted = manager->MountPackage(path.c_str()).ok();
    const double mount = SecondsSince(start);
    benchmark::DoNotOptimize(manager->Index().Size());
    manager.reset();

    platform::MappedFile mapped;
    auto names = std::make_unique<std::unordered_map<std::string, LimitLocation>>();
    start = std::chrono::steady_clock::now();
    const bool limited = MountLimit(path.c_str(), &mapped, names.get());
    const double limit = SecondsSince(start);
    benchmark::DoNotOptimize(names->size());
    names.reset();
    platform::UnmapFile(&mapped);

    if (!mounted || !limited) state.SkipWithError("mount failed");
    mountSeconds += mount;
    limitSeconds += limit;
    state.SetIterationTime(mount);
  }
  state.SetItemsProcessed(state.iterations() * count);  // entries/s
  const double iterations = double(state.iterations());
  state.counters["entries"] = double(count);
  state.counters["limit_us"] = iterations > 0 ? limitSeconds / iterations * 1e6 : 0;
  state.counters["ratio_to_limit"] = limitSeconds > 0 ? mountSeconds / limitSeconds : 0;
  state.counters["heap_bytes_per_entry"] = double(mountHeap) / double(count);
  state.counters["limit_heap_bytes_per_entry"] = double(limitHeap) / double(count);
  state.counters["name_bytes_per_entry"] = double(nameBytes) / double(count);
}
BENCHMARK(BM_MountAgainstLimit)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
