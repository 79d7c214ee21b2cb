// Mounting a file that is already mounted, by the same path or another one that leads to it: the
// reader is shared (no new descriptor, no new view), the later mount still takes the names, and
// many such mounts leave the process's descriptors and memory as they were. And mounting through
// windows far smaller than the directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "manager/package_manager.h"
#include "manager_support.h"
#include "package/mapped_package.h"
#include "platform/mapped_views.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using manager_support::IndexedContent;
using manager_support::IndexedReader;
using testing_support::Incompressible;
using testing_support::OpenDescriptors;
using testing_support::PackageBytes;
using testing_support::ScopedViewLimits;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

// Resident memory says what a program keeps only without a sanitizer: AddressSanitizer holds freed
// blocks back from reuse for a while, and ThreadSanitizer keeps shadow memory of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryFiguresMeanSomething = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryFiguresMeanSomething = false;
#else
constexpr bool kMemoryFiguresMeanSomething = true;
#endif
#else
constexpr bool kMemoryFiguresMeanSomething = true;
#endif

// How a case reaches the file mounted first a second time. Null where the platform cannot make
// such a path (a link refused, as on Windows without the right to make one).
struct SecondPathCase {
  const char* what;
  std::string (*make)(const TempDir& dir, const std::string& first);
};

std::string SamePath(const TempDir&, const std::string& first) {
  return first;
}

std::string ThroughDot(const TempDir& dir, const std::string&) {
  return dir.File("sub/../a.pkg");
}

std::string OtherSeparators(const TempDir&, const std::string& first) {
  std::string path = first;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string SymbolicLink(const TempDir& dir, const std::string& first) {
  std::error_code error;
  fs::create_symlink(first, dir.File("link.pkg"), error);
  return error ? std::string() : dir.File("link.pkg");
}

std::string HardLink(const TempDir& dir, const std::string& first) {
  std::error_code error;
  fs::create_hard_link(first, dir.File("hard.pkg"), error);
  return error ? std::string() : dir.File("hard.pkg");
}

class RemountTest : public ::testing::TestWithParam<SecondPathCase> {};

// A mounts, B takes a shared name over, then A again by another path: the name is A's again, A's
// reader is the one it had, and the second mount of A opened nothing and mapped nothing new.
TEST_P(RemountTest, AFileMountedAgainSharesItsReaderAndTakesTheNames) {
  const SecondPathCase& c = GetParam();
  TempDir dir;
  fs::create_directories(dir.File("sub"));
  const std::string first = dir.File("a.pkg");
  WriteFile(first, PackageBytes({{"shared.txt", "from a"}, {"only-a.txt", "a"}}));
  const std::string other = dir.File("b.pkg");
  WriteFile(other, PackageBytes({{"shared.txt", "from b"}}));
  const std::string second = c.make(dir, first);
  if (second.empty()) GTEST_SKIP() << "no " << c.what << " here";

  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(first.c_str()));
  ASSERT_TRUE(manager.MountPackage(other.c_str()));
  EXPECT_EQ("from b", IndexedContent(manager, "shared.txt"));
  const int descriptors = OpenDescriptors();
  const long long mapped = platform::MappedFileBytes(dir.path().string());
  const ViewCacheStats views = CViewCache::Shared().Stats();

  ASSERT_TRUE(manager.MountPackage(second.c_str()));
  EXPECT_EQ("from a", IndexedContent(manager, "shared.txt"));
  EXPECT_EQ("a", IndexedContent(manager, "only-a.txt"));
  ASSERT_EQ(2u, manager.Readers().size());
  EXPECT_EQ(manager.Readers()[0], IndexedReader(manager, "shared.txt"));
  ASSERT_EQ(3u, manager.Packages().size());
  EXPECT_EQ(second, manager.Packages()[2].path);
  EXPECT_EQ(manager.Packages()[0].reader, manager.Packages()[2].reader);
  EXPECT_EQ(descriptors, OpenDescriptors());
  EXPECT_EQ(mapped, platform::MappedFileBytes(dir.path().string()));
  EXPECT_EQ(views.maps, CViewCache::Shared().Stats().maps);
}

INSTANTIATE_TEST_SUITE_P(Paths, RemountTest,
                         ::testing::Values(SecondPathCase{"SamePath", SamePath},
                                           SecondPathCase{"ThroughDot", ThroughDot},
                                           SecondPathCase{"OtherSeparators", OtherSeparators},
                                           SecondPathCase{"SymbolicLink", SymbolicLink},
                                           SecondPathCase{"HardLink", HardLink}),
                         [](const ::testing::TestParamInfo<SecondPathCase>& param) {
                           return std::string(param.param.what);
                         });

// Two files with the same content are two packages: each has its own reader.
TEST(RemountIdentityTest, EqualFilesAreNotTheSameFile) {
  TempDir dir;
  const std::string bytes = PackageBytes({{"x.txt", "x"}});
  WriteFile(dir.File("one.pkg"), bytes);
  WriteFile(dir.File("two.pkg"), bytes);
  CPackageManager manager(nullptr);
  ASSERT_TRUE(manager.MountPackage(dir.File("one.pkg").c_str()));
  ASSERT_TRUE(manager.MountPackage(dir.File("two.pkg").c_str()));
  ASSERT_EQ(2u, manager.Readers().size());
  EXPECT_EQ(manager.Readers()[1], IndexedReader(manager, "x.txt"));
}

// Ten thousand mounts of one package: the descriptors of the process stay as they were, and its
// resident memory grows by no more than the mount records the list keeps (one per mount, as each
// mount is listed) and some slack for the allocator, where mapping the file again at each mount
// would add at least a page of it each time.
TEST(RemountMemoryTest, TenThousandMountsLeaveDescriptorsAndMemoryFlat) {
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 50; ++i) {
    entries.push_back({"data\\file" + std::to_string(i), Incompressible(3000, uint32_t(i))});
  }
  const std::string path = dir.File("again.pkg");
  WriteFile(path, PackageBytes(entries));
  CPackageManager manager(nullptr);
  constexpr int kWarmUp = 100;
  constexpr int kMounts = 10000;
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(manager.MountPackage(path.c_str()));
  const int descriptors = OpenDescriptors();
  const long long resident = platform::ResidentBytes();
  const long long mapped = platform::MappedFileBytes(dir.path().string());
  for (int i = 0; i < kMounts; ++i) ASSERT_TRUE(manager.MountPackage(path.c_str())) << i;
  EXPECT_EQ(descriptors, OpenDescriptors());
  EXPECT_EQ(mapped, platform::MappedFileBytes(dir.path().string()));
  if (resident >= 0 && kMemoryFiguresMeanSomething) {
    const long long grown = platform::ResidentBytes() - resident;
    EXPECT_LT(grown, (long long)(kMounts * sizeof(PackageRecord)) + (2 << 20));
  }
  EXPECT_EQ(1u, manager.Readers().size());
  EXPECT_EQ(size_t(kWarmUp + kMounts), manager.Packages().size());
  EXPECT_EQ(entries.size(), manager.Index().Size());
  EXPECT_EQ(entries[7].content, IndexedContent(manager, "data\\file7"));
}

// Mounts of a package of many entries after the first add nothing that stays: the index holds its
// names already, and the file is read through the reader it has. (Each mount builds its index
// beside the published one and frees the old one; the allocator may keep that memory for the next
// mount, so the figures are taken from the second mount on.)
TEST(RemountMemoryTest, LaterMountsOfALargePackageAddNoMemory) {
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 200000; ++i) {
    entries.push_back({"data\\set" + std::to_string(i % 100) + "\\item" + std::to_string(i), ""});
  }
  const std::string path = dir.File("large.pkg");
  WriteFile(path, PackageBytes(entries));
  entries.clear();
  entries.shrink_to_fit();
  CPackageManager manager(nullptr);
  const long long before = platform::ResidentBytes();
  ASSERT_TRUE(manager.MountPackage(path.c_str()));
  const long long first = platform::ResidentBytes();
  ASSERT_TRUE(manager.MountPackage(path.c_str()));
  const long long second = platform::ResidentBytes();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(manager.MountPackage(path.c_str()));
  const long long tenth = platform::ResidentBytes();
  if (before < 0 || !kMemoryFiguresMeanSomething) {
    GTEST_SKIP() << "no figures of resident memory that mean anything here";
  }
  // The first mount holds the names and the index: several MB.
  EXPECT_GT(first - before, 4 << 20);
  EXPECT_LT(tenth - second, (first - before) / 10);
  EXPECT_EQ(200000u, manager.Index().Size());
  EXPECT_EQ(1u, manager.Readers().size());
}

// A mount whose directory spans many windows a page long, with records across their edges:
// every name is indexed, and the entries read back.
TEST(WindowedMountTest, IndexesEveryNameThroughWindowsSmallerThanTheDirectory) {
  const uint32_t page = platform::ViewAlignment();
  ScopedViewLimits limits(page, 3 * uint64_t(page));
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    entries.push_back({"folder" + std::to_string(i % 7) + "\\" +
                           std::string(size_t(i % 97) + 30, 'n') + std::to_string(i),
                       Incompressible(size_t(i % 13) * 700, uint32_t(i))});
  }
  const std::string bytes = PackageBytes(entries);
  const std::string path = dir.File("many.pkg");
  WriteFile(path, bytes);
  CMappedPackage inMemory;
  ASSERT_TRUE(inMemory.OpenBytes(bytes.data(), uint32_t(bytes.size())));
  ASSERT_GT(bytes.size() - inMemory.Header().directoryOffset, 3u * page);

  CPackageManager manager(nullptr);
  const long long mappedBefore = platform::MappedFileBytes(dir.path().string());
  ASSERT_TRUE(manager.MountPackage(path.c_str()));
  ASSERT_EQ(entries.size(), manager.Index().Size());
  for (size_t i = 0; i < entries.size(); i += 37) {
    EXPECT_EQ(entries[i].content, IndexedContent(manager, entries[i].name)) << entries[i].name;
  }
  EXPECT_LE(CViewCache::Shared().Stats().mappedBytes, 3 * uint64_t(page));
  EXPECT_LE(platform::MappedFileBytes(dir.path().string()) - mappedBefore, 3 * (long long)page);
}

}  // namespace
