// The shared library in a host's address space: packages as large as the format allows, several
// at once, mounted and read while the views of them stay under the library's bound. Under wine
// this is the 32-bit library in a 32-bit host that is not large-address-aware, where about 2 GiB
// of address space is all the host has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_test_util.h"
#include "imageset/image_set_test_util.h"
#include "package/view_cache.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

using host_testing::LibraryFile;
using host_testing::LoadedLibrary;
using imageset_testing::ExpectedFile;
using imageset_testing::LoadResult;
using imageset_testing::MakeImage;
using imageset_testing::TestImage;
using testing_support::Compress;
using testing_support::DirectoryRecordBytes;
using testing_support::HeaderBytes;
using testing_support::TempDir;

namespace {

// 1.9 GiB: near the format's limit of 2 GiB, and far more than a 32-bit host could map whole.
constexpr uint32_t kPackageSize = uint32_t(1.9 * 1024 * 1024 * 1024);
constexpr int kPackages = 8;

std::string SetName(int package) {
  return "sets\\far" + std::to_string(package) + ".img";
}

std::vector<TestImage> SetImages(int package) {
  return {MakeImage(32, 16, 128, 0, unsigned(package) * 3 + 1),
          MakeImage(8, 8, 32, 2, unsigned(package) * 3 + 2)};
}

std::vector<uint32_t> SetValues(int package) {
  return {uint32_t(package) * 10 + 1, uint32_t(package) * 10 + 2};
}

// A package of exactly kPackageSize bytes holding one image set at its very end: the header at
// offset 0, nothing written between it and the packed bytes (the file system keeps that stretch
// as a hole, so the file takes a few KiB of disk), then the packed set and the directory.
bool WriteFarPackage(const std::string& path, int package) {
  const std::vector<TestImage> images = SetImages(package);
  const std::vector<uint32_t> values = SetValues(package);
  const std::string content = ExpectedFile(images, &values);
  const std::string packed = Compress(content);
  const uint32_t directorySize = uint32_t(18 + SetName(package).size());
  const uint32_t dataOffset = kPackageSize - directorySize - uint32_t(packed.size());
  const std::string directory = DirectoryRecordBytes(
      SetName(package), 0, dataOffset, uint32_t(content.size()), uint32_t(packed.size()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string header =
      HeaderBytes(100, 1, dataOffset + uint32_t(packed.size()), directorySize);
  out.write(header.data(), std::streamsize(header.size()));
  out.seekp(std::streamoff(dataOffset));
  out.write(packed.data(), std::streamsize(packed.size()));
  out.write(directory.data(), std::streamsize(directory.size()));
  out.close();
  return out.good();
}

// Eight packages of 1.9 GiB, all mounted through the library's AddPackage and an image set loaded
// from each with the right bytes. After every mount and every load, the address space the process
// has mapped from files (views of the packages; under wine every MEM_MAPPED region, less what was
// mapped before the first mount) stays under the view cache's bound.
TEST(HostAddressSpaceTest, MountsEightPackagesOfNearlyTwoGiBAndLoadsFromEach) {
  // The host this test stands for: a plain 32-bit program under wine (a 64-bit one natively).
  EXPECT_FALSE(platform::ProcessIsLargeAddressAware());
  TempDir dir;
  std::vector<std::string> paths;
  for (int p = 0; p < kPackages; ++p) {
    paths.push_back(dir.File("far" + std::to_string(p) + ".pkg"));
    ASSERT_TRUE(WriteFarPackage(paths.back(), p)) << paths.back();
  }
  LoadedLibrary library(LibraryFile().string());
  ASSERT_TRUE(library.Loaded()) << library.Error();
  ASSERT_TRUE(library.HasEveryExport());

  const uint64_t bound = DefaultViewCacheLimits().addressBound;
  const long long before = platform::MappedFileBytes(dir.path().string());
  ASSERT_GE(before, 0);
  long long most = 0;
  auto measure = [&](const std::string& step) {
    const long long mapped = platform::MappedFileBytes(dir.path().string()) - before;
    most = std::max(most, mapped);
    EXPECT_LE(mapped, (long long)bound) << step;
  };
  for (int p = 0; p < kPackages; ++p) {
    ASSERT_EQ(1, library.addPackage(paths[size_t(p)].c_str())) << paths[size_t(p)];
    measure("mount " + std::to_string(p));
  }
  for (int p = 0; p < kPackages; ++p) {
    const std::vector<TestImage> images = SetImages(p);
    LoadResult loaded(library.loadImgFile, SetName(p).c_str());
    ASSERT_EQ(1, loaded.ok) << SetName(p);
    ASSERT_EQ(images.size(), loaded.count);
    EXPECT_EQ(SetValues(p), loaded.Values());
    for (uint32_t i = 0; i < loaded.count; ++i) {
      EXPECT_EQ(images[i].Block(), loaded.Block(i, images[i].length)) << SetName(p) << " " << i;
    }
    measure("load " + std::to_string(p));
  }
  std::printf(
      "views of %d packages of %u bytes: at most %lld bytes of address space mapped "
      "(bound %llu)\n",
      kPackages, kPackageSize, most, (unsigned long long)bound);
  RecordProperty("most_mapped_bytes", std::to_string(most));
  EXPECT_TRUE(library.Unload());
}

}  // namespace
