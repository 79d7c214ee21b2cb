// SaveImgFile from many threads onto one path while others load it: every save returns 1, every
// load returns 1 with one version of the set whole, never a mixture of two.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "concurrency_support.h"
#include "manager/package_manager.h"
#include "respack/respack.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using concurrency_testing::FirstFailure;
using concurrency_testing::ImageSetBytes;
using concurrency_testing::LoadFlat;
using concurrency_testing::RunTogether;
using concurrency_testing::SaveFlat;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ConcurrentSaveTest, SavesOfOnePathAllSucceedAndLoadsSeeOneVersionWhole) {
  TempDir dir;
  const std::unique_ptr<CPackageManager> manager(
      new CPackageManager(dir.path().string().c_str(), "no-such.cfg"));
  const std::string path = dir.File("shared.img");
  constexpr int kSavers = 4;
  constexpr int kLoaders = 4;
  constexpr int kRounds = 12;
  // Every version a saver writes; set 3 of the concurrency fixture, version = saver * 100 + round.
  std::set<std::string> versions;
  for (int saver = 0; saver < kSavers; ++saver) {
    for (int round = 0; round < kRounds; ++round) {
      versions.insert(ImageSetBytes(3, saver * 100 + round));
    }
  }
  const std::string first = ImageSetBytes(3, 9999);
  versions.insert(first);
  WriteFile(path, first);

  const std::vector<std::string> failures = RunTogether(kSavers + kLoaders, [&](int thread) {
    for (int round = 0; round < kRounds; ++round) {
      if (thread < kSavers) {
        if (SaveFlat(&SaveImgFile, path, ImageSetBytes(3, thread * 100 + round)) != 1) {
          return "save " + std::to_string(thread) + "/" + std::to_string(round) + " returned 0";
        }
      } else {
        for (int load = 0; load < 4; ++load) {
          const std::string loaded = LoadFlat(&LoadImgFile, path);
          if (versions.count(loaded) == 0) {
            return "a load returned " + std::string(loaded.empty() ? "nothing" : "a mixture");
          }
        }
      }
    }
    return std::string();
  });
  EXPECT_EQ("", FirstFailure(failures));
  EXPECT_EQ(1u, versions.count(testing_support::ReadFile(path)));
  EXPECT_EQ((std::vector<std::string>{"shared.img"}), testing_support::FolderNames(dir.path()));
}

}  // namespace
