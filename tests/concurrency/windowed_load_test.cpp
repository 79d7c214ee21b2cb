// Loads from many threads through a view cache far smaller than the packages: more packages (and
// more places in them) than the cache holds views for, and a package cut short while threads load
// from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "concurrency_support.h"
#include "manager/package_manager.h"
#include "package/view_cache.h"
#include "platform/mapped_views.h"
#include "stream/stream.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

using concurrency_testing::FirstFailure;
using concurrency_testing::RunTogether;
using testing_support::Incompressible;
using testing_support::PackageBytes;
using testing_support::ScopedViewLimits;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

uint32_t Page() {
  return platform::ViewAlignment();
}

std::string EntryName(int package, int entry) {
  return "p" + std::to_string(package) + "\\entry" + std::to_string(entry) + ".bin";
}

// Entries from a few bytes to 20 KiB, so that with windows of two 4 KiB pages some lie inside one
// window, some across window edges and some are longer than a window. (Where a page is 64 KiB, as
// on Windows, they all fit in a window: the test is then about many packages and few windows.)
std::string EntryContent(int package, int entry) {
  const size_t length = size_t(17 + (entry * 2131 + package * 577) % (5 * 4096));
  return Incompressible(length, uint32_t(package * 1000 + entry + 1));
}

// Reads the entry whole through the manager's package side; "<failed>" when it does not open.
std::string Load(CPackageManager& manager, const std::string& name) {
  CStream* stream = manager.OpenFromPackage(name.c_str(), OPEN_READ);
  if (stream == nullptr) return "<failed>";
  std::string content;
  char buffer[8192];
  for (unsigned n; (n = stream->Read(buffer, sizeof buffer)) != 0;) content.append(buffer, n);
  stream->Close();
  return content;
}

class WindowedLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.reset(new CPackageManager(dir_.path().string().c_str(), "no-such.cfg"));
  }
  void TearDown() override { manager_.reset(); }

  TempDir dir_;
  std::unique_ptr<CPackageManager> manager_;
};

// Twelve packages, eight threads loading at random, and a cache of four windows of two pages: the
// threads keep taking windows from each other. Every load delivers its entry whole, and the views
// mapped stay under the bound.
TEST_F(WindowedLoadTest, ThreadsLoadFromMorePackagesThanTheCacheHoldsViewsFor) {
  const uint32_t window = 2 * Page();
  const uint64_t bound = 4 * uint64_t(window);
  ScopedViewLimits limits(window, bound);
  constexpr int kPackages = 12, kEntries = 40, kThreads = 8, kLoads = 400;
  // Other mappings of the process (all of them on Windows, where the figure names no files).
  const long long mappedBefore = platform::MappedFileBytes(dir_.path().string());
  for (int p = 0; p < kPackages; ++p) {
    std::vector<TestEntry> entries;
    for (int e = 0; e < kEntries; ++e) entries.push_back({EntryName(p, e), EntryContent(p, e)});
    const std::string path = dir_.File("package" + std::to_string(p) + ".pkg");
    WriteFile(path, PackageBytes(entries));
    ASSERT_TRUE(manager_->MountPackage(path.c_str()));
  }
  const uint64_t mapsBefore = CViewCache::Shared().Stats().maps;

  // Rounds of loads; between rounds, with no load running, the process's own map of its files
  // must show no more than the bound. (While loads run, /proc/self/maps cannot be read as one
  // snapshot; the cache's own count, taken before every view is mapped, covers every moment.)
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<std::string> failures = RunTogether(kThreads, [&](int thread) {
      uint32_t state = uint32_t(thread + 1 + round * kThreads) * 2654435761u;
      for (int i = 0; i < kLoads / kRounds; ++i) {
        state = state * 1664525u + 1013904223u;
        const int p = int((state >> 8) % kPackages);
        const int e = int((state >> 16) % kEntries);
        if (Load(*manager_, EntryName(p, e)) != EntryContent(p, e)) {
          return "thread " + std::to_string(thread) + ": " + EntryName(p, e) +
                 " not delivered whole";
        }
      }
      return std::string();
    });
    EXPECT_EQ("", FirstFailure(failures));
    EXPECT_LE(platform::MappedFileBytes(dir_.path().string()) - mappedBefore, (long long)bound)
        << round;
  }
  const ViewCacheStats stats = CViewCache::Shared().Stats();
  EXPECT_LE(stats.peakMappedBytes, bound);
  EXPECT_LE(stats.mappedBytes, bound);
  // The loads did take windows from each other: many more maps than the cache holds views.
  EXPECT_GT(stats.maps - mapsBefore, uint64_t(4 * kPackages));
}

// Threads load every entry of a package over and over while it is cut shorter and shorter under
// them. A load delivers its entry whole or fails; it never delivers other bytes and never stops
// the process. Once the cutting is over, the entries wholly before the cut load and the others
// fail.
TEST_F(WindowedLoadTest, APackageCutShortUnderLoadsNeverDeliversOtherBytes) {
  const uint32_t window = 2 * Page();
  ScopedViewLimits limits(window, 6 * uint64_t(window));
  constexpr int kEntries = 60, kThreads = 6;
  std::vector<TestEntry> entries;
  for (int e = 0; e < kEntries; ++e) entries.push_back({EntryName(0, e), EntryContent(0, e)});
  const std::string bytes = PackageBytes(entries);
  const std::string path = dir_.File("cut.pkg");
  WriteFile(path, bytes);
  ASSERT_TRUE(manager_->MountPackage(path.c_str()));
  // Where each entry's packed bytes end, from the directory as the index holds it.
  std::vector<uint64_t> packedEnd;
  for (int e = 0; e < kEntries; ++e) {
    const EntryLocation* location = manager_->IndexedLocation(EntryName(0, e).c_str());
    ASSERT_NE(nullptr, location);
    packedEnd.push_back(uint64_t(location->offset) + location->packedSize);
  }
  const unsigned long dataEnd = (unsigned long)packedEnd.back();

  std::atomic<bool> cutting{true};
  std::atomic<int> delivered{0}, failed{0};
  std::vector<std::string> failures;
  bool cutWorks = true;
  {
    std::vector<std::thread> loaders;
    failures.resize(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      loaders.emplace_back([&, t] {
        for (int round = 0; cutting || round < 2; ++round) {
          for (int e = t; e < kEntries; e += 1) {
            const std::string got = Load(*manager_, EntryName(0, e));
            if (got == "<failed>") {
              ++failed;
            } else if (got == EntryContent(0, e)) {
              ++delivered;
            } else {
              failures[size_t(t)] = EntryName(0, e) + ": other bytes delivered";
              return;
            }
          }
        }
      });
    }
    // Cut in steps from the end of the data region down to a third of it.
    for (unsigned long at = dataEnd; at > dataEnd / 3; at -= dataEnd / 12) {
      if (!platform::ChangeFileLength(path.c_str(), at)) {
        cutWorks = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    cutting = false;
    for (std::thread& loader : loaders) loader.join();
  }
  EXPECT_EQ("", FirstFailure(failures));
  if (!cutWorks) GTEST_SKIP() << "a mounted package cannot be cut here (Windows share modes)";
  EXPECT_GT(delivered.load(), 0);
  EXPECT_GT(failed.load(), 0);
  // After the cutting: the file's final length decides.
  const unsigned long length = (unsigned long)std::filesystem::file_size(path);
  for (int e = 0; e < kEntries; ++e) {
    const std::string got = Load(*manager_, EntryName(0, e));
    if (packedEnd[size_t(e)] <= length) {
      EXPECT_EQ(EntryContent(0, e), got) << e;
    } else {
      EXPECT_EQ("<failed>", got) << e;
    }
  }
}

}  // namespace
