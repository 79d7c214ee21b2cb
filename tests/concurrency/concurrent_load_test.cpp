// The exports and the resource manager used from many threads at once: every load delivers every
// byte, a mount is seen whole or not at all, saves and loads do not disturb each other, and the
// stream pools lend each stream to one thread at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "concurrency_support.h"
#include "frame/get_instance.h"
#include "manager/module_directory.h"
#include "manager/package_manager.h"
#include "manager/stream_pools.h"
#include "respack/respack.h"
#include "stream/disk_stream.h"
#include "stream/memory_stream.h"
#include "stream/stream.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using concurrency_testing::FirstFailure;
using concurrency_testing::ImageSetBytes;
using concurrency_testing::LoadFlat;
using concurrency_testing::RunTogether;
using testing_support::PackageBytes;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

constexpr int kSets = 12;
constexpr int kThreads = 8;  // below the pools' ten streams: every load gets a stream
constexpr int kRounds = 6;

std::string SetName(int set) {
  return "Sets/Set" + std::to_string(set) + ".img";
}

// A package holding sets [first, first + count) in `version`.
std::string SetPackage(const TempDir& dir, const std::string& file, int first, int count,
                       int version) {
  std::vector<TestEntry> entries;
  for (int set = first; set < first + count; ++set) {
    entries.push_back({SetName(set), ImageSetBytes(set, version)});
  }
  const std::string path = dir.File(file);
  WriteFile(path, PackageBytes(entries));
  return path;
}

// A manager that reads no configuration (the file does not exist) and has both pools filled; it
// is the process's instance, which the exports use, until the test ends.
class ConcurrentManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.reset(new CPackageManager(dir_.path().string().c_str(), "no-such.cfg"));
  }
  void TearDown() override { manager_.reset(); }

  TempDir dir_;
  std::unique_ptr<CPackageManager> manager_;
};

// --- Loads of distinct and identical sets -----------------------------------------------------

enum class Source { kPackage, kDisk };

class ConcurrentLoadTest : public ConcurrentManagerTest,
                           public ::testing::WithParamInterface<Source> {};

TEST_P(ConcurrentLoadTest, EveryThreadGetsEveryByteOfDistinctAndIdenticalSets) {
  std::vector<std::string> names;
  if (GetParam() == Source::kPackage) {
    ASSERT_TRUE(manager_->MountPackage(SetPackage(dir_, "sets.pkg", 0, kSets, 0).c_str()));
    for (int set = 0; set < kSets; ++set) names.push_back(SetName(set));
  } else {
    for (int set = 0; set < kSets; ++set) {
      names.push_back(dir_.File("disk" + std::to_string(set) + ".img"));
      WriteFile(names.back(), ImageSetBytes(set, 0));
    }
  }
  std::vector<std::string> expected;
  for (int set = 0; set < kSets; ++set) expected.push_back(ImageSetBytes(set, 0));

  // Even threads all load the same set at the same time; odd threads each load a different one.
  const std::vector<std::string> failures = RunTogether(kThreads, [&](int thread) {
    for (int round = 0; round < kRounds; ++round) {
      for (int step = 0; step < kSets; ++step) {
        const int set = thread % 2 == 0 ? step : (step + thread * 3) % kSets;
        if (LoadFlat(&LoadImgFile, names[size_t(set)]) != expected[size_t(set)]) {
          return "thread " + std::to_string(thread) + ": set " + std::to_string(set) +
                 " not delivered whole";
        }
      }
    }
    return std::string();
  });
  EXPECT_EQ("", FirstFailure(failures));
  for (CStream* stream : manager_->MemoryPool()) EXPECT_TRUE(stream->IsIdle());
  for (CStream* stream : manager_->DiskPool()) EXPECT_TRUE(stream->IsIdle());
}

INSTANTIATE_TEST_SUITE_P(Sources, ConcurrentLoadTest,
                         ::testing::Values(Source::kPackage, Source::kDisk),
                         [](const ::testing::TestParamInfo<Source>& param) {
                           return param.param == Source::kPackage ? "Package" : "Disk";
                         });

// --- Loads racing mounts ----------------------------------------------------------------------

// Sets 0-7 are in the old package; the new one overrides sets 0-3 and adds 8-11. Mounting the two
// by turns while loads run, every load gives one version whole: an overridden set the old or the
// new one, a set only the old package holds always the old one, a set only the new one holds the
// new one or nothing (before its first mount).
TEST_F(ConcurrentManagerTest, LoadsRacingMountsSeeTheOldOrTheNewSetWhole) {
  const std::string oldPackage = SetPackage(dir_, "old.pkg", 0, 8, 0);
  std::vector<TestEntry> newEntries;
  for (int set = 0; set < 4; ++set) newEntries.push_back({SetName(set), ImageSetBytes(set, 1)});
  for (int set = 8; set < 12; ++set) newEntries.push_back({SetName(set), ImageSetBytes(set, 1)});
  const std::string newPackage = dir_.File("new.pkg");
  WriteFile(newPackage, PackageBytes(newEntries));
  ASSERT_TRUE(manager_->MountPackage(oldPackage.c_str()));

  std::vector<std::string> oldBytes, newBytes;
  for (int set = 0; set < kSets; ++set) {
    oldBytes.push_back(set < 8 ? ImageSetBytes(set, 0) : std::string());
    newBytes.push_back(set < 4 || set >= 8 ? ImageSetBytes(set, 1) : oldBytes.back());
  }
  constexpr int kMounts = 12;
  std::atomic<bool> mounting{true};
  std::atomic<int> mountFailures{0};
  const std::vector<std::string> failures = RunTogether(6, [&](int thread) -> std::string {
    if (thread == 0) {  // the mounting thread, through the export
      for (int mount = 0; mount < kMounts; ++mount) {
        if (!AddPackage((mount % 2 == 0 ? newPackage : oldPackage).c_str())) ++mountFailures;
      }
      mounting = false;
      return std::string();
    }
    int loads = 0;
    while (mounting || loads < kSets) {
      const int set = (loads++ + thread) % kSets;
      const std::string got = LoadFlat(&LoadImgFile, SetName(set));
      if (got != oldBytes[size_t(set)] && got != newBytes[size_t(set)]) {
        return "set " + std::to_string(set) + " was neither the old nor the new set";
      }
    }
    return std::string();
  });
  EXPECT_EQ("", FirstFailure(failures));
  EXPECT_EQ(0, mountFailures.load());
  // The last mount (the old package) wins where it has the name; the new package's own sets stay.
  EXPECT_EQ(size_t(1 + kMounts), manager_->Packages().size());
  for (int set = 0; set < kSets; ++set) {
    EXPECT_EQ(set < 8 ? oldBytes[size_t(set)] : newBytes[size_t(set)],
              LoadFlat(&LoadImgFile, SetName(set)))
        << set;
  }
  EXPECT_EQ(size_t(kSets), manager_->Index().Size());
}

// --- Saves racing loads -----------------------------------------------------------------------

TEST_F(ConcurrentManagerTest, SavesRacingLoadsOfOtherFilesWriteAndReadEveryByte) {
  ASSERT_TRUE(manager_->MountPackage(SetPackage(dir_, "sets.pkg", 0, kSets, 0).c_str()));
  for (int set = 0; set < kSets; ++set) {
    WriteFile(dir_.File("disk" + std::to_string(set) + ".img"), ImageSetBytes(set, 0));
  }
  // Threads 0-2 save sets to files of their own, each round a new version over the last; the
  // others load from the package and from disk.
  const std::vector<std::string> failures = RunTogether(kThreads, [&](int thread) {
    for (int round = 0; round < kRounds; ++round) {
      if (thread < 3) {
        // The set to save comes from its own bytes: load-free, so only SaveImgFile runs here.
        const std::string bytes = ImageSetBytes(thread, 10 + round);
        const std::string path = dir_.File("saved" + std::to_string(thread) + ".img");
        if (!concurrency_testing::SaveFlat(&SaveImgFile, path, bytes)) {
          return "save " + std::to_string(thread) + " failed";
        }
        if (testing_support::ReadFile(path) != bytes) {
          return "save " + std::to_string(thread) + " wrote other bytes";
        }
      } else {
        for (int set = 0; set < kSets; ++set) {
          const std::string name =
              set % 2 == 0 ? SetName(set) : dir_.File("disk" + std::to_string(set) + ".img");
          if (LoadFlat(&LoadImgFile, name) != ImageSetBytes(set, 0)) {
            return "load of " + name + " not whole";
          }
        }
      }
    }
    return std::string();
  });
  EXPECT_EQ("", FirstFailure(failures));
}

// --- More loads than streams -----------------------------------------------------------------

// Sixty-four threads load at once through the export, far more than the ten streams of each kind:
// sets only in the package, sets only on disk, and sets in the package that a loose file of other
// bytes under the same name shadows. Even threads load the same set at the same moment, odd ones
// each a different set. The run begins with every memory stream lent out, as when ten long loads
// are in flight, so that each loader's first load from the package certainly finds none idle; they
// are given back once every loader has finished its first load or waits for a stream. Every load
// succeeds, and delivers the package's set wherever the package has the name.
TEST_F(ConcurrentManagerTest, SixtyFourThreadsLoadEverySetFromThePackageFirstAndNeverFail) {
  constexpr int kLoaders = 64;
  constexpr int kLoadsEach = 16;
  enum Where { kPackageOnly, kShadowed, kDiskOnly };
  auto where = [](int set) { return Where(set % 3); };
  // Each set is named by its disk path, so one name reaches both sides.
  std::vector<std::string> names;
  std::vector<TestEntry> entries;
  for (int set = 0; set < kSets; ++set) {
    names.push_back(dir_.File("sets/set" + std::to_string(set) + ".img"));
    if (where(set) != kDiskOnly) entries.push_back({names.back(), ImageSetBytes(set, 0)});
    if (where(set) == kShadowed) WriteFile(names.back(), ImageSetBytes(set, 1));
    if (where(set) == kDiskOnly) WriteFile(names.back(), ImageSetBytes(set, 0));
  }
  const std::string package = dir_.File("sets.pkg");
  WriteFile(package, PackageBytes(entries));
  ASSERT_TRUE(manager_->MountPackage(package.c_str()));

  std::vector<CStream*> held;
  for (int i = 0; i < kStreamPoolSize; ++i) {
    held.push_back(manager_->OpenFile(names[0].c_str(), OPEN_READ, true));
    ASSERT_NE(nullptr, dynamic_cast<CMemoryStream*>(held.back()));
  }
  std::atomic<int> firstLoadsDone{0};
  const std::vector<std::string> failures = RunTogether(kLoaders + 1, [&](int thread) {
    if (thread == kLoaders) {  // gives the held streams back
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      const CStreamPools& pools = manager_->Pools();
      while (firstLoadsDone.load() + int(pools.Waiting(true) + pools.Waiting(false)) < kLoaders &&
             std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
      }
      for (CStream* stream : held) stream->Close();
      return std::string();
    }
    std::string problems;
    for (int step = 0; step < kLoadsEach; ++step) {
      const int set = thread % 2 == 0 ? step % kSets : (step + thread * 5) % kSets;
      const std::string got = LoadFlat(&LoadImgFile, names[size_t(set)]);
      if (step == 0) ++firstLoadsDone;
      if (got == ImageSetBytes(set, 0)) continue;
      problems += "set " + std::to_string(set) +
                  (got.empty()                    ? " failed; "
                   : got == ImageSetBytes(set, 1) ? " came from the loose file; "
                                                  : " was not delivered whole; ");
    }
    return problems;
  });
  EXPECT_EQ("", FirstFailure(failures));
  for (CStream* stream : manager_->MemoryPool()) EXPECT_TRUE(stream->IsIdle());
  for (CStream* stream : manager_->DiskPool()) EXPECT_TRUE(stream->IsIdle());
  EXPECT_EQ(0u, manager_->Pools().Waiting(true));
  EXPECT_EQ(0u, manager_->Pools().Waiting(false));
}

// Sixteen threads open one name at once. The ten that get a stream of the side tried first hold it
// until every other thread has either opened a stream or is waiting for one: the other six wait,
// and then each gets a stream of the same side as it comes back. In no case does an open go to the
// other side while the first side has the name, and no stream is lent to two threads at once.
struct CrowdCase {
  const char* label;
  bool preferPackage;
  bool onDisk;
  bool servedFromPackage;  // all sixteen opens get a memory stream, else all a disk stream
};

class StreamCrowdTest : public ConcurrentManagerTest,
                        public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(StreamCrowdTest, OpensBeyondTheTenOfAKindWaitForOneOfThatKind) {
  const CrowdCase& crowd = GetParam();
  constexpr int kOpeners = 16;
  const std::string path = dir_.File("crowd.bin");
  if (crowd.onDisk) WriteFile(path, "on disk");
  const std::string package = dir_.File("crowd.pkg");
  WriteFile(package, PackageBytes({{path, "in the package"}}));
  ASSERT_TRUE(manager_->MountPackage(package.c_str()));

  // How many threads each stream is lent to at this moment: never more than one.
  std::map<CStream*, std::atomic<int>> holders;
  for (CStream* stream : manager_->MemoryPool()) holders[stream] = 0;
  for (CStream* stream : manager_->DiskPool()) holders[stream] = 0;
  std::atomic<int> opened{0};
  std::atomic<int> memory{0}, disk{0};
  const CStreamPools& pools = manager_->Pools();
  const std::vector<std::string> failures = RunTogether(kOpeners, [&](int) -> std::string {
    CStream* stream = manager_->OpenFile(path.c_str(), OPEN_READ, crowd.preferPackage);
    ++opened;
    if (stream == nullptr) return "an open failed";
    if (holders.at(stream).fetch_add(1) != 0) return "a stream was lent twice";
    const bool isMemory = dynamic_cast<CMemoryStream*>(stream) != nullptr;
    ++(isMemory ? memory : disk);
    char buffer[32] = {};
    const std::string content(buffer, stream->Read(buffer, sizeof(buffer)));
    // Held until every thread has its stream or waits for one.
    while (opened.load() + int(pools.Waiting(true) + pools.Waiting(false)) < kOpeners) {
      std::this_thread::yield();
    }
    holders.at(stream).fetch_sub(1);
    stream->Close();
    if (content != (isMemory ? "in the package" : "on disk")) return "wrong content: " + content;
    return std::string();
  });
  EXPECT_EQ("", FirstFailure(failures));
  EXPECT_EQ(crowd.servedFromPackage ? kOpeners : 0, memory.load());
  EXPECT_EQ(crowd.servedFromPackage ? 0 : kOpeners, disk.load());
  for (CStream* stream : manager_->MemoryPool()) EXPECT_TRUE(stream->IsIdle());
  for (CStream* stream : manager_->DiskPool()) EXPECT_TRUE(stream->IsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamCrowdTest,
    ::testing::Values(CrowdCase{"PackageFirstStaysWithThePackage", true, true, true},
                      CrowdCase{"PackageFirstWithoutAFile", true, false, true},
                      CrowdCase{"DiskFirstStaysWithTheDisk", false, true, false},
                      CrowdCase{"DiskFirstWithoutAFileWaitsForThePackage", false, false, true}),
    [](const ::testing::TestParamInfo<CrowdCase>& param) { return param.param.label; });

// Another thread holds streams of a kind until the test thread's open has returned (or, should
// that open wait after all, for a few seconds, so that the fault shows as a failed expectation
// rather than a hung test). The test thread's open of a name that the package and the disk both
// hold, with the package first, then behaves as the case says.
struct HeldCase {
  const char* label;
  int ownMemory;    // memory streams the test thread holds itself
  int ownDisk;      // disk streams the test thread holds itself
  int otherMemory;  // memory streams the other thread holds
  bool waits;       // the open waits for the other thread's stream, else falls to the disk at once
};

class HeldStreamsTest : public ConcurrentManagerTest,
                        public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldStreamsTest, AThreadWaitsOnlyWhenItHoldsNoStream) {
  const HeldCase& held = GetParam();
  const std::string path = dir_.File("held.bin");
  WriteFile(path, "on disk");
  const std::string package = dir_.File("held.pkg");
  WriteFile(package, PackageBytes({{path, "in the package"}}));
  ASSERT_TRUE(manager_->MountPackage(package.c_str()));

  std::vector<CStream*> own;
  for (int i = 0; i < held.ownMemory + held.ownDisk; ++i) {
    own.push_back(manager_->OpenFile(path.c_str(), OPEN_READ, i < held.ownMemory));
  }
  for (CStream* stream : own) ASSERT_NE(nullptr, stream);

  std::atomic<bool> holding{false}, returned{false};
  CStream* givenBack = nullptr;
  std::thread other([&] {
    std::vector<CStream*> streams;
    for (int i = 0; i < held.otherMemory; ++i) {
      streams.push_back(manager_->OpenFile(path.c_str(), OPEN_READ, true));
    }
    holding = true;
    // A waiting open is handed the stream given back, whatever slot it is in.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto until = [&](const std::function<bool()>& done) {
      while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    };
    until([&] { return returned || manager_->Pools().Waiting(true) > 0; });
    givenBack = streams[2];
    givenBack->Close();
    until([&] { return returned.load(); });
    for (CStream* stream : streams) {
      if (stream != givenBack) stream->Close();
    }
  });
  while (!holding) std::this_thread::yield();
  CStream* stream = manager_->OpenFile(path.c_str(), OPEN_READ, true);
  returned = true;
  other.join();
  ASSERT_NE(nullptr, stream);
  char buffer[32] = {};
  const std::string content(buffer, stream->Read(buffer, sizeof(buffer)));
  if (held.waits) {
    EXPECT_EQ(givenBack, stream);
    EXPECT_EQ("in the package", content);
  } else {
    EXPECT_NE(nullptr, dynamic_cast<CDiskStream*>(stream));
    EXPECT_EQ("on disk", content);
  }
  stream->Close();
  for (CStream* mine : own) mine->Close();
  for (CStream* pooled : manager_->MemoryPool()) EXPECT_TRUE(pooled->IsIdle());
  for (CStream* pooled : manager_->DiskPool()) EXPECT_TRUE(pooled->IsIdle());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldStreamsTest,
                         ::testing::Values(HeldCase{"HoldingNothingWaits", 0, 0, 10, true},
                                           HeldCase{"HoldingMemoryStreamsDoesNot", 5, 0, 5, false},
                                           HeldCase{"HoldingADiskStreamDoesNot", 0, 1, 10, false}),
                         [](const ::testing::TestParamInfo<HeldCase>& param) {
                           return param.param.label;
                         });

// Two threads wait, one after the other, while the test thread holds every memory stream. The
// streams it gives back go to the waiters in the order they came, each straight to its waiter.
TEST_F(ConcurrentManagerTest, WaitingOpensAreServedInTheOrderTheyCame) {
  const std::string package = dir_.File("queue.pkg");
  WriteFile(package, PackageBytes({{"queued.bin", "in the package"}}));
  ASSERT_TRUE(manager_->MountPackage(package.c_str()));
  std::vector<CStream*> held;
  for (int i = 0; i < kStreamPoolSize; ++i) {
    held.push_back(manager_->OpenFile("queued.bin", OPEN_READ, true));
    ASSERT_NE(nullptr, held.back());
  }
  // Waits for `done` for at most a few seconds, so that a fault fails the test instead of hanging
  // it; false when it did not come.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto until = [&](const std::function<bool()>& done) {
    while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    return done();
  };
  const CStreamPools& pools = manager_->Pools();
  std::atomic<CStream*> got[2] = {{nullptr}, {nullptr}};
  std::vector<std::thread> waiters;
  for (int w = 0; w < 2; ++w) {
    waiters.emplace_back([&, w] { got[w] = manager_->OpenFile("queued.bin", OPEN_READ, true); });
    EXPECT_TRUE(until([&] { return pools.Waiting(true) == size_t(w + 1); })) << w;
  }
  held[4]->Close();
  EXPECT_TRUE(until([&] { return got[0].load() != nullptr; }));
  EXPECT_EQ(held[4], got[0].load());
  EXPECT_EQ(nullptr, got[1].load());
  EXPECT_EQ(1u, pools.Waiting(true));
  held[7]->Close();
  EXPECT_TRUE(until([&] { return got[1].load() != nullptr; }));
  EXPECT_EQ(held[7], got[1].load());
  // The rest go back before the waiters are joined, so that a waiter still queued by a fault
  // returns.
  for (int i = 0; i < kStreamPoolSize; ++i) {
    if (i != 4 && i != 7) held[size_t(i)]->Close();
  }
  for (std::thread& waiter : waiters) waiter.join();
  for (std::atomic<CStream*>& stream : got) {
    if (stream.load() != nullptr) stream.load()->Close();
  }
  for (CStream* stream : manager_->MemoryPool()) EXPECT_TRUE(stream->IsIdle());
}

// A waiter is woken for each stream given back, but a caller that is already running may take it
// first: here the test thread, which gives a stream back and at once asks for one again, as a
// thread loading one resource after another does. The waiter lets at most
// CStreamPools::kPassesBeforeHandOver streams go by that way; the next is handed to it.
TEST_F(ConcurrentManagerTest, AWaiterLetsABoundedNumberOfStreamsGoByBeforeOneIsHandedToIt) {
  const std::string package = dir_.File("passed.pkg");
  WriteFile(package, PackageBytes({{"passed.bin", "in the package"}}));
  ASSERT_TRUE(manager_->MountPackage(package.c_str()));
  std::vector<CStream*> held;
  for (int i = 0; i < kStreamPoolSize; ++i) {
    held.push_back(manager_->OpenFile("passed.bin", OPEN_READ, true));
    ASSERT_NE(nullptr, held.back());
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto until = [&](const std::function<bool()>& done) {
    while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    return done();
  };
  std::atomic<CStream*> got{nullptr};
  std::thread waiter([&] { got = manager_->OpenFile("passed.bin", OPEN_READ, true); });
  EXPECT_TRUE(until([&] { return manager_->Pools().Waiting(true) == 1; }));

  // The test thread holds the other nine, so it never waits: when the waiter has the stream, its
  // open finds none (and no file on disk).
  const unsigned most = CStreamPools::kPassesBeforeHandOver + 1;
  unsigned givenBack = 0;
  CStream* last = nullptr;
  while (givenBack < most + 1) {
    last = held[0];
    last->Close();
    ++givenBack;
    held[0] = manager_->OpenFile("passed.bin", OPEN_READ, true);
    if (held[0] == nullptr) break;
  }
  EXPECT_LE(givenBack, most);
  EXPECT_TRUE(until([&] { return got.load() != nullptr; }));
  EXPECT_EQ(last, got.load());
  for (CStream* stream : held) {  // before the join, so that a waiter still queued returns
    if (stream != nullptr) stream->Close();
  }
  waiter.join();
  if (got.load() != nullptr) got.load()->Close();
  for (CStream* stream : manager_->MemoryPool()) EXPECT_TRUE(stream->IsIdle());
}

// --- The first call creates one manager -------------------------------------------------------

// With no manager yet, threads that mount at the same moment all reach one manager, created once:
// every mount is listed on it.
TEST(ConcurrentStartTest, ThreadsArrivingTogetherShareOneNewManager) {
  TempDir dir;
  const std::string package = SetPackage(dir, "sets.pkg", 0, 2, 0);
  ASSERT_EQ(nullptr, CPackageManager::Instance());
  std::vector<CPackageManager*> seen(kThreads, nullptr);
  const std::vector<std::string> failures = RunTogether(kThreads, [&](int thread) {
    seen[size_t(thread)] = GetInstance();
    return AddPackage(package.c_str()) ? std::string() : "mount failed";
  });
  std::unique_ptr<CPackageManager> manager(CPackageManager::Instance());
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ("", FirstFailure(failures));
  for (CPackageManager* got : seen) EXPECT_EQ(manager.get(), got);
  EXPECT_EQ(size_t(kThreads), manager->Packages().size());
  EXPECT_EQ(ImageSetBytes(1, 0), LoadFlat(&LoadImgFile, SetName(1)));
}

// Threads that ask for the executable's folder at the same moment share one buffer, filled once and
// whole.
TEST(ConcurrentStartTest, ThreadsAskingForTheExecutablesFolderShareOneFilledBuffer) {
  char expected[kPathBufferSize];
  ASSERT_TRUE(GetModuleDirectory(expected));
  std::vector<const char*> seen(kThreads, nullptr);
  std::vector<std::string> texts(kThreads);
  RunTogether(kThreads, [&](int thread) {
    seen[size_t(thread)] = GetCachedModuleDirectory();
    texts[size_t(thread)] = seen[size_t(thread)];
    return std::string();
  });
  for (int thread = 0; thread < kThreads; ++thread) {
    EXPECT_EQ(seen[0], seen[size_t(thread)]);
    EXPECT_EQ(std::string(expected), texts[size_t(thread)]);
  }
}

}  // namespace
