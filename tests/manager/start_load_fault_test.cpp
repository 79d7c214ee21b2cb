// A manager's start from a configuration naming two packages, and image-set loads through
// LoadImgFile from a package and from disk, with each open, read, mapping, folder search and seek
// of its file system failed in turn: the n-th one, for every n until the start or load completes
// without meeting the fault.
//
// What a failure must give, as the manager promises it:
// - each package named by the configuration is either mounted with every one of its names or not
//   mounted at all (not listed, none of its names indexed), whatever step failed: the
//   configuration's read, the search that finds the package, or the mount's opens, reads and
//   mappings;
// - a load answers 0 and hands the host nothing, or answers 1 with the exact image set.
//
// Windows of one page make the packages' directories and the large set longer than a window, so
// that both the mapped path and the read path of the reader are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "imageset/image_set_test_util.h"
#include "manager/package_manager.h"
#include "package/mapped_package.h"
#include "platform/mapped_views.h"
#include "respack/respack.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

using imageset_testing::ExpectedFile;
using imageset_testing::LoadResult;
using imageset_testing::MakeImage;
using imageset_testing::TestImage;
using platform::FileOperation;
using testing_support::FaultFileSystem;
using testing_support::Incompressible;
using testing_support::OperationName;
using testing_support::PackageBytes;
using testing_support::ScopedViewLimits;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

namespace {

// No start or load needs more tries than this; a loop that reaches it has lost its way.
constexpr int kMostTries = 1000;

// One image set: its images and values, and the bytes of its file.
struct ImageSet {
  std::vector<TestImage> images;
  std::vector<uint32_t> values;
  std::string Bytes() const { return ExpectedFile(images, &values); }
};

// Two small images.
ImageSet SmallSet(unsigned seed) {
  return ImageSet{{MakeImage(3, 2, 8, 2, seed), MakeImage(5, 4, 20, 0, seed + 1)},
                  {seed, 0xFFFFFFFFu}};
}

// One image longer than three windows, of bytes zlib cannot shrink, so that its packed bytes are
// read from the file rather than shown by a window.
ImageSet LargeSet() {
  const uint32_t pitch = 256;
  const uint32_t height = 3 * platform::ViewAlignment() / pitch + 4;
  TestImage image = MakeImage(64, height, pitch, 0, 9);
  const std::string noise = Incompressible(image.length - 16u, 11);
  std::copy(noise.begin(), noise.end(), image.storage.begin() + 16);
  return ImageSet{{image}, {42}};
}

// Enough long names that a package's directory needs more than one window (each record takes
// more than 32 bytes). `tag` keeps the two packages' names apart.
void AddFillerEntries(const std::string& tag, std::vector<TestEntry>* entries) {
  for (uint32_t i = 0; i < platform::ViewAlignment() / 32; ++i) {
    entries->push_back({tag + "\\a-rather-long-folder-name\\item-" + std::to_string(i) + ".bin",
                        tag + " item " + std::to_string(i)});
  }
}

// True when the load handed over exactly `set`.
::testing::AssertionResult LoadedExactly(const LoadResult& loaded, const ImageSet& set) {
  if (loaded.ok != 1) return ::testing::AssertionFailure() << "answered " << int(loaded.ok);
  if (loaded.count != set.images.size()) {
    return ::testing::AssertionFailure() << "count " << loaded.count;
  }
  if (loaded.Values() != set.values) return ::testing::AssertionFailure() << "other values";
  for (uint32_t i = 0; i < loaded.count; ++i) {
    if (loaded.Block(i, set.images[i].length) != set.images[i].Block()) {
      return ::testing::AssertionFailure() << "other bytes in image " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// The documented answers of a load: 0 with nothing handed over, or the exact set.
::testing::AssertionResult NothingOrExactly(const LoadResult& loaded, const ImageSet& set) {
  if (loaded.ok == 0) {
    return loaded.NothingWritten() ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << "0 with blocks handed over";
  }
  return LoadedExactly(loaded, set);
}

// One package of the configuration: its file name, its image set's entry name and its entries.
struct ConfiguredPackage {
  std::string file;
  std::string setName;
  ImageSet set;
  std::vector<TestEntry> entries;
};

// Which steps make operations of a kind: the start (configuration read, searches, mounts), a load
// from disk, a load of a set a window shows and a load of one longer than a window.
struct OperationCase {
  FileOperation operation;
  bool start;
  bool diskLoad;
  bool smallPackageLoad;
  bool largePackageLoad;
};

std::ostream& operator<<(std::ostream& out, const OperationCase& c) {
  return out << OperationName(c.operation);
}

// Opens are the configuration's, the mounts' and the disk streams'; a package entry is read from
// the reader opened at the mount. Searches ask only whether each package is there. Seeks are the
// disk streams' alone (a memory stream seeks in memory). A set a window shows is read through a
// mapped view; a larger one from the file.
const OperationCase kCases[] = {
    {FileOperation::kOpen, true, true, false, false},
    {FileOperation::kRead, true, true, false, true},
    {FileOperation::kMap, true, false, true, false},
    {FileOperation::kList, true, false, false, false},
    {FileOperation::kSeek, false, true, false, false},
};

class StartLoadFaultTest : public ::testing::TestWithParam<OperationCase> {
 protected:
  void SetUp() override {
    // The large set lives in the first package, for the loads.
    one_.entries.push_back({"sets\\large.img", large_.Bytes()});
    for (ConfiguredPackage* package : {&one_, &two_}) {
      package->entries.push_back({package->setName, package->set.Bytes()});
      AddFillerEntries(package->file, &package->entries);
      WriteFile(dir_.File(package->file), PackageBytes(package->entries));
    }
    WriteFile(dir_.File("package.cfg"), one_.file + "\n" + two_.file + "\n");
    WriteFile(diskSet_, disk_.Bytes());
  }

  // Fresh views for every try: the readers' cached windows are let go, so that the next load maps
  // again.
  static void ForgetViews(CPackageManager& manager) {
    for (CMappedPackage* reader : manager.Readers()) CViewCache::Shared().Forget(reader);
  }

  // Whether the manager lists `package`, checking that it holds every one of its names or none.
  static bool MountedWhole(CPackageManager& manager, const ConfiguredPackage& package) {
    bool listed = false;
    for (const PackageRecord& record : manager.Packages()) {
      const std::string path = record.path;
      if (path.size() >= package.file.size() &&
          path.compare(path.size() - package.file.size(), package.file.size(), package.file) == 0) {
        listed = true;
      }
    }
    size_t indexed = 0;
    for (const TestEntry& entry : package.entries) {
      if (manager.IndexedLocation(entry.name.c_str()) != nullptr) ++indexed;
    }
    EXPECT_EQ(listed ? package.entries.size() : 0u, indexed) << package.file;
    return listed;
  }

  TempDir dir_;
  ConfiguredPackage one_{"one.pkg", "sets\\one.img", SmallSet(1), {}};
  ConfiguredPackage two_{"two.pkg", "sets\\two.img", SmallSet(5), {}};
  const ImageSet large_ = LargeSet();
  const ImageSet disk_ = SmallSet(20);
  const std::string diskSet_ = dir_.File("disk.img");
  // One page a window, a few windows in all.
  ScopedViewLimits limits_{platform::ViewAlignment(), 4 * uint64_t(platform::ViewAlignment())};
};

TEST_P(StartLoadFaultTest, AStartMountsEachPackageWholeOrNotAtAll) {
  const OperationCase& c = GetParam();
  int n = 1;
  for (; n < kMostTries; ++n) {
    SCOPED_TRACE(std::string(OperationName(c.operation)) + " " + std::to_string(n));
    FaultFileSystem files(c.operation, n);
    CPackageManager manager(dir_.path().string().c_str(), "package.cfg", files);
    const bool fired = files.Fired();
    files.Arm(c.operation, 0);  // the loads that check the start meet no fault
    size_t names = 0;
    for (const ConfiguredPackage* package : {&one_, &two_}) {
      const bool mounted = MountedWhole(manager, *package);
      EXPECT_TRUE(mounted || fired) << package->file << " left out without a fault";
      if (mounted) names += package->entries.size();
      // The set loads exactly from a mounted package; with none on disk, not at all otherwise.
      LoadResult loaded(&LoadImgFile, package->setName.c_str());
      if (mounted) {
        EXPECT_TRUE(LoadedExactly(loaded, package->set)) << package->setName;
      } else {
        EXPECT_EQ(0, loaded.ok) << package->setName;
        EXPECT_TRUE(loaded.NothingWritten()) << package->setName;
      }
    }
    EXPECT_EQ(names, manager.Index().Size());
    // The configuration is opened and read before anything else: failing either mounts nothing.
    const bool configStep =
        c.operation == FileOperation::kOpen || c.operation == FileOperation::kRead;
    if (n == 1 && configStep) {
      EXPECT_TRUE(manager.Packages().empty());
    }
    ForgetViews(manager);
    if (!fired) break;
  }
  EXPECT_LT(n, kMostTries);
  EXPECT_EQ(c.start, n > 1) << "whether the start makes a " << OperationName(c.operation);
}

TEST_P(StartLoadFaultTest, ALoadAnswersNothingOrTheExactSet) {
  const OperationCase& c = GetParam();
  FaultFileSystem files(c.operation, 0);
  CPackageManager manager(dir_.path().string().c_str(), "package.cfg", files);
  ASSERT_EQ(2u, manager.Packages().size());
  struct Load {
    const char* what;
    std::string name;
    const ImageSet* set;
    bool makes;
  };
  const Load loads[] = {
      {"from disk", diskSet_, &disk_, c.diskLoad},
      {"a set a window shows", one_.setName, &one_.set, c.smallPackageLoad},
      {"a set longer than a window", "SETS/LARGE.IMG", &large_, c.largePackageLoad},
  };
  for (const Load& load : loads) {
    int n = 1;
    bool failedOnce = false;
    for (; n < kMostTries; ++n) {
      SCOPED_TRACE(std::string(load.what) + ", " + OperationName(c.operation) + " " +
                   std::to_string(n));
      ForgetViews(manager);
      files.Arm(c.operation, n);
      LoadResult loaded(&LoadImgFile, load.name.c_str());
      EXPECT_TRUE(NothingOrExactly(loaded, *load.set));
      if (loaded.ok == 0) {
        EXPECT_TRUE(files.Fired()) << "refused without a fault";
        failedOnce = true;
      }
      if (!files.Fired()) break;
    }
    EXPECT_LT(n, kMostTries) << load.what;
    EXPECT_EQ(load.makes, n > 1) << load.what << ": whether it makes a "
                                 << OperationName(c.operation);
    // A disk stream has nothing to fall back on, nor has a read of a package entry.
    if (load.makes && load.set != &one_.set) {
      EXPECT_TRUE(failedOnce) << load.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, StartLoadFaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OperationCase>& param) {
                           return std::string(OperationName(param.param.operation));
                         });

}  // namespace
