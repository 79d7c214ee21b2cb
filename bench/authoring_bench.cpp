// Building and editing packages: MakePkg_Tool on a tree of 200 files of 16 KiB, AddPkgFile_Tool of
// one 16 KiB file, and DelPkgFile_Tool of an entry followed by 1 MiB of packed bytes. Each edit
// starts from a fresh copy of the same package; making that copy is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/package_builder.h"
#include "authoring/package_editor.h"
#include "authoring/package_tools.h"
#include "bench_data.h"
#include "manager/package_manager.h"
#include "platform/file.h"
#include "support/test_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestEntry;

constexpr int kTreeFiles = 200;
constexpr size_t kFileSize = 16 * 1024;
constexpr size_t kTailBytes = 1024 * 1024;

// 200 files of 16 KiB in 10 folders; content zlib packs to a bit over half.
void MakeTree(const std::string& root) {
  for (int i = 0; i < kTreeFiles; ++i) {
    testing_support::WriteFile(
        root + "/dir" + std::to_string(i / 20) + "/file" + std::to_string(i) + ".bin",
        bench::MakeBytes(kFileSize, uint32_t(i)));
  }
}

void BM_MakePkg(benchmark::State& state) {
  TempDir folder;
  const std::string source = folder.File("tree");
  const std::string package = folder.File("tree.pkg");
  MakeTree(source);
  for (auto _ : state) {
    if (!MakePkg_Tool(package.c_str(), source.c_str())) state.SkipWithError("MakePkg_Tool failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kTreeFiles * kFileSize));
  state.SetItemsProcessed(state.iterations() * kTreeFiles);  // files/s
}
BENCHMARK(BM_MakePkg)->Unit(benchmark::kMillisecond)->UseRealTime();

// Copies `pristine` over `package` and flushes the copy to the disk, with the timer stopped, so
// that the commits the tools make flush only what they wrote themselves.
void Restore(benchmark::State& state, const std::string& pristine, const std::string& package) {
  state.PauseTiming();
  fs::copy_file(pristine, package, fs::copy_options::overwrite_existing);
  std::unique_ptr<platform::File> copy;
  platform::FileSystem& files = platform::DefaultFileSystem();
  if (!files.OpenForUpdate(package.c_str(), &copy).ok() || !copy->Sync().ok() ||
      !copy->Close().ok()) {
    state.SkipWithError("cannot restore the package");
  }
  state.ResumeTiming();
}

// Adds a 16 KiB file to a package of 100 entries of 1 KiB.
void BM_AddPkgFile(benchmark::State& state) {
  TempDir folder;
  const std::string pristine = folder.File("pristine.pkg");
  const std::string package = folder.File("edit.pkg");
  const std::string file = folder.File("new.bin");
  std::vector<TestEntry> entries;
  for (int i = 0; i < 100; ++i) {
    entries.push_back({bench::EntryName(i), bench::MakeBytes(1024, uint32_t(i))});
  }
  testing_support::WriteFile(pristine, testing_support::PackageBytes(entries));
  testing_support::WriteFile(file, bench::MakeBytes(kFileSize, 7));
  CPackageManager manager("no-such-package");
  for (auto _ : state) {
    Restore(state, pristine, package);
    if (!AddPkgFile_Tool(package.c_str(), file.c_str(), "added\\new.bin", manager)) {
      state.SkipWithError("AddPkgFile_Tool failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}
BENCHMARK(BM_AddPkgFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Deletes the first entry of a package whose other entries hold 1 MiB of packed bytes (content zlib
// cannot shrink), so every byte of that tail moves down.
void BM_DelPkgFile(benchmark::State& state) {
  TempDir folder;
  const std::string pristine = folder.File("pristine.pkg");
  const std::string package = folder.File("edit.pkg");
  std::vector<TestEntry> entries = {{"victim.bin", bench::MakeBytes(kFileSize, 1)}};
  size_t tail = 0;
  for (int i = 0; tail < kTailBytes; ++i) {
    const size_t size = std::min<size_t>(64 * 1024, kTailBytes - tail);
    entries.push_back({bench::EntryName(i), bench::MakeBytes(size, uint32_t(i), 256)});
    tail += testing_support::Compress(entries.back().content).size();
  }
  testing_support::WriteFile(pristine, testing_support::PackageBytes(entries));
  CPackageManager manager("no-such-package");
  for (auto _ : state) {
    Restore(state, pristine, package);
    if (!DelPkgFile_Tool(package.c_str(), "victim.bin", manager)) {
      state.SkipWithError("DelPkgFile_Tool failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t(tail));  // packed bytes moved per second
  state.counters["tail_bytes"] = double(tail);
}
BENCHMARK(BM_DelPkgFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
