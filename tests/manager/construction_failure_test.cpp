// A manager whose construction runs out of memory part-way releases what it had built: every
// package it mapped is unmapped again and the singleton is cleared.
//
// This program's global allocation operator is replaced by one that can be told to fail the n-th
// allocation from now. It behaves as the ordinary one until a test arms it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "manager/package_manager.h"
#include "manager_support.h"
#include "support/test_support.h"

using namespace respack;

namespace {

// Allocations left before the one that fails; negative while disarmed.
long allocationsBeforeFailure = -1;
// The published manager as the failing allocation found it: what any code run at that point of a
// construction, on any thread, would have found.
CPackageManager* publishedAtFailure = nullptr;

// Kept out of line: a compiler that sees free() inlined into a delete expression warns of a
// mismatch, although every block here does come from malloc.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void FreeBlock(void* block) noexcept {
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
    publishedAtFailure = CPackageManager::Instance();
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

// The array and no-throw forms are replaced too, so that every block of this program comes from
// the same place and goes back there.
void* operator new[](std::size_t size) {
  return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}

void operator delete(void* block) noexcept {
  FreeBlock(block);
}

void operator delete(void* block, std::size_t) noexcept {
  FreeBlock(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
  FreeBlock(block);
}

void operator delete[](void* block) noexcept {
  FreeBlock(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  FreeBlock(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
  FreeBlock(block);
}

namespace {

using manager_support::IsHeld;
using manager_support::MountedPaths;
using testing_support::PackageBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ConstructionFailureTest, EveryAbandonedConstructionReleasesItsPackages) {
  TempDir dir;
  std::vector<std::string> packages;
  for (const char* name : {"a.pkg", "b.pkg", "c.pkg"}) {
    packages.push_back(dir.File(name));
    WriteFile(packages.back(), PackageBytes({{std::string("Entry of ") + name, name},
                                             {"A name long enough to need its own block", "x"}}));
  }
  WriteFile(dir.File("package.cfg"), "a.pkg b.pkg c.pkg");
  const std::string folder = dir.path().string();

  // Fail the first allocation, then the second, and so on, until construction gets through
  // without reaching the failure.
  bool completed = false;
  for (long failAt = 0; failAt < 100000 && !completed; ++failAt) {
    SCOPED_TRACE(failAt);
    bool failed = false;
    publishedAtFailure = nullptr;
    allocationsBeforeFailure = failAt;
    try {
      CPackageManager manager(folder.c_str(), "package.cfg");
      completed = allocationsBeforeFailure >= 0;
      allocationsBeforeFailure = -1;
      EXPECT_EQ(&manager, CPackageManager::Instance());
      // Allocation failures inside the pools leave null slots but no missing mount.
      EXPECT_EQ(3u, manager.Packages().size());
    } catch (const std::bad_alloc&) {
      allocationsBeforeFailure = -1;
      failed = true;
    }
    if (failed) {
      // Not published while it was being built, nor after it failed.
      EXPECT_EQ(nullptr, publishedAtFailure);
      EXPECT_EQ(nullptr, CPackageManager::Instance());
    }
    for (const std::string& path : packages) {
      ASSERT_FALSE(IsHeld(path)) << path << " is still mapped";
    }
  }
  EXPECT_TRUE(completed);
}

// A construction that fails leaves the manager published before it as the process's manager.
TEST(ConstructionFailureTest, AFailedConstructionKeepsTheManagerPublishedBefore) {
  TempDir dir;
  WriteFile(dir.File("p.pkg"), PackageBytes({{"entry", "x"}}));
  WriteFile(dir.File("package.cfg"), "p.pkg");
  const std::string folder = dir.path().string();
  CPackageManager published(nullptr);
  ASSERT_EQ(&published, CPackageManager::Instance());
  for (long failAt = 0; failAt < 3; ++failAt) {
    SCOPED_TRACE(failAt);
    publishedAtFailure = nullptr;
    allocationsBeforeFailure = failAt;
    EXPECT_THROW(CPackageManager failing(folder.c_str(), "package.cfg"), std::bad_alloc);
    allocationsBeforeFailure = -1;
    EXPECT_EQ(&published, publishedAtFailure);
    EXPECT_EQ(&published, CPackageManager::Instance());
  }
}

TEST(ConstructionFailureTest, PackagePathConstructorReleasesItsPackage) {
  TempDir dir;
  const std::string path = dir.File("p.pkg");
  WriteFile(path, PackageBytes({{"A name long enough to need its own block", "x"}}));
  bool completed = false;
  for (long failAt = 0; failAt < 100000 && !completed; ++failAt) {
    SCOPED_TRACE(failAt);
    allocationsBeforeFailure = failAt;
    try {
      CPackageManager manager(path.c_str());
      completed = allocationsBeforeFailure >= 0;
      allocationsBeforeFailure = -1;
      EXPECT_EQ(std::vector<std::string>{path}, MountedPaths(manager));
    } catch (const std::bad_alloc&) {
      allocationsBeforeFailure = -1;
      EXPECT_EQ(nullptr, CPackageManager::Instance());
    }
    ASSERT_FALSE(IsHeld(path));
  }
  EXPECT_TRUE(completed);
}

// --- Allocations of the name index ------------------------------------------------------------

// Makes the next allocation fail while alive.
struct AllocationsFail {
  AllocationsFail() { allocationsBeforeFailure = 0; }
  ~AllocationsFail() { allocationsBeforeFailure = -1; }
};

std::vector<std::string> ManyNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("Folder/Name number " + std::to_string(i));
  return names;
}

TEST(NameIndexAllocationTest, ReservedInsertsAndLookupsAllocateNothing) {
  const std::vector<std::string> names = ManyNames(1000);
  size_t nameBytes = 0;
  for (const std::string& name : names) nameBytes += name.size();
  CNameIndex index;
  index.Reserve(names.size(), nameBytes);
  {
    AllocationsFail fail;
    for (int round = 0; round < 2; ++round) {  // the second round takes every name over
      for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_NO_THROW(index.Insert(names[i].data(), uint32_t(names[i].size()), EntryLocation()));
      }
    }
    EXPECT_NO_THROW(EXPECT_NE(nullptr, index.Find("folder\\name number 999")));
  }
  EXPECT_EQ(names.size(), index.Size());
}

// A Reserve, or an Insert that must grow, that runs out of memory leaves the index as it was.
TEST(NameIndexAllocationTest, FailedGrowthChangesNothing) {
  const std::vector<std::string> names = ManyNames(13);
  CNameIndex index;
  index.Reserve(12);                               // room for exactly 12 names: 16 slots
  for (size_t i = 0; i + 1 < names.size(); ++i) {  // which the 12 fill to three quarters
    index.Insert(names[i].data(), uint32_t(names[i].size()), EntryLocation());
  }
  for (long failAt = 0; failAt < 2; ++failAt) {
    allocationsBeforeFailure = failAt;
    EXPECT_THROW(index.Reserve(100000), std::bad_alloc) << failAt;
    allocationsBeforeFailure = failAt;
    EXPECT_THROW(index.Insert(names[12].data(), uint32_t(names[12].size()), EntryLocation()),
                 std::bad_alloc)
        << failAt;
    allocationsBeforeFailure = -1;
    ASSERT_EQ(12u, index.Size());
    for (size_t i = 0; i + 1 < names.size(); ++i) {
      EXPECT_NE(nullptr, index.Find(CPackageManager::NormalizeEntryName(names[i].c_str())));
    }
    EXPECT_EQ(nullptr, index.Find(CPackageManager::NormalizeEntryName(names[12].c_str())));
  }
  index.Insert(names[12].data(), uint32_t(names[12].size()), EntryLocation());
  EXPECT_EQ(13u, index.Size());
}

// A mount allocates a fixed number of blocks however many entries the package holds, and running
// out of memory mounts the package wholly or not at all.
TEST(NameIndexAllocationTest, MountAllocatesNothingPerEntry) {
  TempDir dir;
  std::vector<testing_support::TestEntry> entries;
  for (const std::string& name : ManyNames(2000)) entries.push_back({name, "x"});
  const std::string path = dir.File("many.pkg");
  WriteFile(path, PackageBytes(entries));
  CPackageManager manager(nullptr);
  long failAt = 0;
  for (; failAt < 100; ++failAt) {
    SCOPED_TRACE(failAt);
    allocationsBeforeFailure = failAt;
    bool mounted = false;
    try {
      mounted = manager.MountPackage(path.c_str()).ok();
    } catch (const std::bad_alloc&) {
    }
    const bool reached = allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    if (mounted && !reached) break;
    // Never a part of the package: all its names with its record, or neither.
    if (manager.Packages().empty()) {
      EXPECT_TRUE(manager.Index().Empty());
    } else {
      EXPECT_EQ(entries.size(), manager.Index().Size());
      ASSERT_EQ(1u, manager.Packages().size());
      break;
    }
  }
  EXPECT_LT(failAt, 20);
  EXPECT_EQ(entries.size(), manager.Index().Size());
  // Lookups and the existence test allocate nothing.
  AllocationsFail fail;
  EXPECT_NO_THROW(EXPECT_NE(nullptr, manager.IndexedLocation("FOLDER/NAME NUMBER 1999")));
  EXPECT_NO_THROW(EXPECT_TRUE(manager.FileExists("folder\\name number 0", 1)));
  EXPECT_NO_THROW(EXPECT_EQ(nullptr, manager.IndexedLocation("folder\\name number 2000")));
}

}  // namespace
