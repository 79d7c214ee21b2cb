// Views of files that another program cuts short while they are mapped: reads never stop the
// process, the lost part reads as zeros, and MappedBytesIntact says where the file's bytes end.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "respack/respack.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

using testing_support::Incompressible;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr unsigned long kPage = 4096;  // the page size of the systems the tests run on

struct CutCase {
  const char* label;
  unsigned long fileSize;
  unsigned long cut;
};

class CutMappingTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutMappingTest, ReadsPastTheCutGiveZerosAndTheIntactCountDrops) {
  const CutCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("mapped.bin");
  const std::string bytes = Incompressible(c.fileSize, 7);
  WriteFile(path, bytes);
  platform::MappedFile view;
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), &view));
  EXPECT_EQ(c.fileSize, platform::MappedBytesIntact(view));
  if (!platform::ChangeFileLength(path.c_str(), c.cut)) {
    platform::UnmapFile(&view);
    GTEST_SKIP() << "a mapped file cannot be cut short here (Windows share modes forbid it)";
  }

  // Every byte of the view is read: below the cut the file's own, past it zeros.
  size_t wrong = 0;
  for (unsigned long i = 0; i < c.fileSize; ++i) {
    const unsigned char expected = i < c.cut ? static_cast<unsigned char>(bytes[i]) : 0;
    if (view.data[i] != expected) ++wrong;
  }
  EXPECT_EQ(0u, wrong);
  // Reads fault from the first page wholly past the cut, and the count drops to that page's
  // offset. Bytes past the cut inside the cut's own page read as zeros without a fault (the system
  // fills the rest of the file's last page), so a cut inside the view's last page leaves the count.
  const unsigned long firstLostPage = (c.cut + kPage - 1) / kPage * kPage;
  const uint32_t intact = platform::MappedBytesIntact(view);
  EXPECT_EQ(firstLostPage < c.fileSize ? firstLostPage : c.fileSize, intact);
  // Reading again changes nothing, and the view goes away as any other.
  EXPECT_EQ(intact, platform::MappedBytesIntact(view));
  platform::UnmapFile(&view);
  EXPECT_EQ(nullptr, view.data);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutMappingTest,
    ::testing::Values(CutCase{"to_nothing", 20 * kPage + 100, 0},
                      CutCase{"inside_the_first_page", 20 * kPage, 100},
                      CutCase{"on_a_page_boundary", 20 * kPage, 16 * kPage},
                      CutCase{"inside_a_later_page", 20 * kPage + 9, 17 * kPage + 5},
                      CutCase{"inside_the_last_page", 20 * kPage + 900, 20 * kPage + 10},
                      CutCase{"not_at_all", 3 * kPage, 3 * kPage}),
    [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.label); });

// Two views of one file: a cut seen through one view leaves the count of the other alone until a
// read of that one faults too.
TEST(CutMappingViews, EachViewKeepsItsOwnCount) {
  TempDir dir;
  const std::string path = dir.File("shared.bin");
  WriteFile(path, Incompressible(20 * kPage, 3));
  platform::MappedFile first, second;
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), &first));
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), &second));
  if (!platform::ChangeFileLength(path.c_str(), kPage)) {
    platform::UnmapFile(&first);
    platform::UnmapFile(&second);
    GTEST_SKIP() << "a mapped file cannot be cut short here (Windows share modes forbid it)";
  }
  EXPECT_EQ(0, first.data[19 * kPage]);
  EXPECT_LT(platform::MappedBytesIntact(first), 20 * kPage);
  EXPECT_EQ(20 * kPage, platform::MappedBytesIntact(second));
  EXPECT_EQ(0, second.data[5 * kPage]);
  EXPECT_LE(platform::MappedBytesIntact(second), 5 * kPage);
  platform::UnmapFile(&first);
  platform::UnmapFile(&second);
}

#ifndef _WIN32
void ExitFromHostHandler(int) {
  std::_Exit(42);
}

// A fault that is none of the library's goes on to the handler the host had installed before.
TEST(CutMappingDeathTest, FaultsOutsideTheLibraryReachTheHostsHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no handler of ours yet
  TempDir dir;
  const std::string library = dir.File("library.bin");
  const std::string foreign = dir.File("foreign.bin");
  WriteFile(library, std::string(100, 'x'));
  WriteFile(foreign, std::string(100, 'y'));
  EXPECT_EXIT(
      {
        std::signal(SIGBUS, ExitFromHostHandler);
        platform::MappedFile view;
        if (!platform::MapFileReadOnly(library.c_str(), &view)) std::_Exit(1);
        platform::FaultOutsideLibraryViews(foreign.c_str());
        std::_Exit(2);  // the fault was swallowed
      },
      ::testing::ExitedWithCode(42), "");
}

// The shared library's handler goes when the library is unloaded: a later fault reaches the
// handler the host had before, instead of jumping into code that is no longer there.
TEST(CutMappingDeathTest, AnUnloadedLibraryLeavesTheHostsHandlerInPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string package = dir.File("mounted.pkg");
  const std::string foreign = dir.File("foreign.bin");
  WriteFile(package, testing_support::PackageBytes({{"a.txt", "a"}}));
  WriteFile(foreign, std::string(100, 'y'));
  EXPECT_EXIT(
      {
        std::signal(SIGBUS, ExitFromHostHandler);
        void* library = platform::LoadSharedLibrary(RESPACK_SHARED_LIBRARY_PATH);
        if (library == nullptr) std::_Exit(1);
        const auto addPackage = reinterpret_cast<AddPackageFunction>(
            platform::FindSharedLibrarySymbol(library, "AddPackage"));
        if (addPackage == nullptr || addPackage(package.c_str()) != 1) std::_Exit(3);
        if (!platform::UnloadSharedLibrary(library)) std::_Exit(4);
        platform::FaultOutsideLibraryViews(foreign.c_str());
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(42), "");
}
#endif

}  // namespace
