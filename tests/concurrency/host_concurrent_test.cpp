// The shared library as a host with worker threads uses it: loaded from its built file, reached
// only through its three exports, called from several threads while the main thread mounts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "concurrency_support.h"
#include "host/host_test_util.h"
#include "respack/respack.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

using concurrency_testing::FirstFailure;
using concurrency_testing::ImageSetBytes;
using concurrency_testing::LoadFlat;
using concurrency_testing::RunTogether;
using testing_support::PackageBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

// Worker threads load every set over and over while one thread mounts, by turns, a package that
// overrides half of them and the package that holds the originals. Each load is one version whole,
// and the exports go on working after the workers are done.
TEST(HostConcurrencyTest, WorkerThreadsLoadWhileTheHostMounts) {
  constexpr int kSets = 8;
  TempDir dir;
  std::vector<testing_support::TestEntry> first, second;
  for (int set = 0; set < kSets; ++set) {
    first.push_back({"host/set" + std::to_string(set), ImageSetBytes(set, 0)});
    if (set % 2 == 1) second.push_back({"HOST\\SET" + std::to_string(set), ImageSetBytes(set, 1)});
  }
  const std::string firstPath = dir.File("first.pkg");
  const std::string secondPath = dir.File("second.pkg");
  WriteFile(firstPath, PackageBytes(first));
  WriteFile(secondPath, PackageBytes(second));

  host_testing::LoadedLibrary library(host_testing::LibraryFile().string());
  ASSERT_TRUE(library.HasEveryExport()) << library.Error();
  ASSERT_EQ(1, library.addPackage(firstPath.c_str()));

  std::atomic<bool> mounting{true};
  std::atomic<int> mountFailures{0};
  const std::vector<std::string> failures = RunTogether(5, [&](int thread) -> std::string {
    if (thread == 0) {
      for (int mount = 0; mount < 8; ++mount) {
        if (!library.addPackage((mount % 2 == 0 ? secondPath : firstPath).c_str())) {
          ++mountFailures;
        }
      }
      mounting = false;
      return std::string();
    }
    for (int loads = 0; mounting || loads < kSets; ++loads) {
      const int set = (loads + thread) % kSets;
      const std::string got = LoadFlat(library.loadImgFile, "host/set" + std::to_string(set));
      if (got != ImageSetBytes(set, 0) && !(set % 2 == 1 && got == ImageSetBytes(set, 1))) {
        return "set " + std::to_string(set) + " was not one version whole";
      }
    }
    return std::string();
  });
  EXPECT_EQ("", FirstFailure(failures));
  EXPECT_EQ(0, mountFailures.load());
  for (int set = 0; set < kSets; ++set) {  // the last mount was the first package
    EXPECT_EQ(ImageSetBytes(set, 0),
              LoadFlat(library.loadImgFile, "host/set" + std::to_string(set)));
  }
}

}  // namespace
