// LoadImgFile through the resource manager: round trips from disk and from packages, the lookup
// order, the header fields it reads and ignores, and the sets it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imageset/allocation_control.h"
#include "imageset/image_set_test_util.h"
#include "manager/package_manager.h"
#include "respack/respack.h"
#include "stream/stream.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

using imageset_testing::kMagicWord;
using imageset_testing::LoadResult;
using imageset_testing::MakeImage;
using imageset_testing::Pointers;
using imageset_testing::TestImage;
using imageset_testing::Words;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::ScopedCurrentDirectory;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A set of three images of different kinds, with values.
struct SampleSet {
  // Block lengths follow ExpectedLength: 16 + 2*8 + 3*2 = 38, 16 + 5*28 = 156 with kind 0 adding
  // nothing, and 16 + 16*64 + 16*16 = 1296.
  std::vector<TestImage> images = {MakeImage(3, 2, 8, 2, 1), MakeImage(7, 5, 28, 0, 2),
                                   MakeImage(16, 16, 64, 2, 3)};
  // The values include the all-ones word and zero, so a round trip must keep both ends of the
  // 32-bit range.
  std::vector<uint32_t> values = {0xFFFFFFFF, 0, 0x12345678};
};

// Resources live either as files on disk or as entries of a package mounted for the purpose.
enum class Source { kDisk, kPackage };

// Labels SCOPED_TRACE output so a failure shows which source it came from.
const char* SourceName(Source source) {
  return source == Source::kDisk ? "disk" : "package";
}

// Each test gets its own scratch folder and its own manager, so mounted packages and stream pools
// start empty for every test.
class LoadImgFileTest : public ::testing::Test {
 protected:
  // Puts `bytes` where LoadImgFile finds them under the returned name: a disk file, or an entry of
  // a newly mounted package (named differently in case and separators from the name returned).
  std::string Place(Source source, const std::string& bytes) {
    // The counter gives each placed resource its own name, res0.img, res1.img and so on. Package
    // entries win over disk files, so reusing a name could let an earlier package shadow a later
    // placement.
    const std::string name = "res" + std::to_string(placed_++) + ".img";
    if (source == Source::kDisk) {
      WriteFile(dir_.File(name), bytes);
      return dir_.File(name);
    }
    // placed_ has already been incremented, so res0.img goes into p1.pkg, and every call mounts a
    // package of its own.
    const std::string package = dir_.File("p" + std::to_string(placed_) + ".pkg");
    WriteFile(package, PackageBytes({{"Sets/" + name, bytes}}));
    EXPECT_TRUE(manager_.MountPackage(package.c_str()));
    // The entry was stored as "Sets/…" and is asked for as "SETS\\…", so the lookup must ignore
    // case and treat both separators alike.
    return "SETS\\" + name;
  }

  // The file SaveImgFile writes for `set`; empty, failing the test, when the save fails.
  std::string SavedBytes(SampleSet& set) {
    std::vector<void*> pointers = Pointers(set.images);
    const std::string saved = dir_.File("saved.img");
    // Success is reported as 1. On failure the empty string returned makes the callers'
    // ASSERT_FALSE stop the test.
    if (SaveImgFile(saved.c_str(), uint32_t(set.images.size()), set.values.data(),
                    pointers.data()) != 1) {
      ADD_FAILURE() << "SaveImgFile failed for " << saved;
      return std::string();
    }
    return ReadFile(saved);
  }

  // A load that returns without closing its stream leaves a non-idle stream in one of the two
  // pools. Empty slots are skipped.
  bool EveryStreamIdle() const {
    for (const auto* pool : {&manager_.DiskPool(), &manager_.MemoryPool()}) {
      for (const CStream* stream : *pool) {
        if (stream != nullptr && !stream->IsIdle()) return false;
      }
    }
    return true;
  }

  TempDir dir_;
  // Mounts nothing and fills the stream pools; LoadImgFile finds it as the process's manager.
  CPackageManager manager_{"no-such-package"};
  int placed_ = 0;
};

TEST_F(LoadImgFileTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = dir_.File("pipe.img");
  if (!platform::MakeFifo(fifo.c_str())) GTEST_SKIP() << "this platform has no FIFOs";
  unsigned char ok = 1;
  EXPECT_TRUE(testing_support::FinishesWithoutBlocking(
      [&] { ok = LoadResult(&LoadImgFile, fifo.c_str()).ok; }, fifo));
  EXPECT_EQ(0, ok);
  EXPECT_TRUE(EveryStreamIdle());
}

TEST_F(LoadImgFileTest, ASavedSetLoadsBackFromDiskAndFromAPackage) {
  SampleSet set;
  const std::string bytes = SavedBytes(set);
  ASSERT_FALSE(bytes.empty());

  // The same bytes go through both sources, so disk reading and package reading must agree.
  for (Source source : {Source::kDisk, Source::kPackage}) {
    SCOPED_TRACE(SourceName(source));
    const std::string name = Place(source, bytes);
    LoadResult loaded(&LoadImgFile, name.c_str());
    ASSERT_EQ(1, loaded.ok);
    ASSERT_EQ(3u, loaded.count);
    // This is asserted before comparing, because Values() reads `count` words through `values` and
    // would otherwise read past the one-word sentinel.
    ASSERT_FALSE(loaded.ValuesUntouched());
    EXPECT_EQ(set.values, loaded.Values());
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(set.images[i].Block(), loaded.Block(i, set.images[i].length)) << "block " << i;
    }
    EXPECT_TRUE(EveryStreamIdle());
  }
}

TEST_F(LoadImgFileTest, ValueTableIsPresentForAnyNonzeroFlag) {
  const std::string blocks = "abcdefgh";
  struct Case {
    uint32_t flag;
    bool present;
  };
  // 0x80000000 sets only the top bit, so a loader that tests the flag as a signed or small value
  // would treat it wrongly.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{7, true}, Case{0x80000000u, true}}) {
    for (Source source : {Source::kDisk, Source::kPackage}) {
      SCOPED_TRACE(testing::Message() << "flag " << c.flag << " from " << SourceName(source));
      // The header declares two images, then the flag, then sizes 3 and 5. The eight bytes
      // "abcdefgh" then split into "abc" and "defgh" whether or not the value words 11 and 22 come
      // between.
      std::string bytes = Words({kMagicWord, 0, 10, 2, c.flag, 3, 5});
      if (c.present) bytes += Words({11, 22});
      const std::string name = Place(source, bytes + blocks);
      LoadResult loaded(&LoadImgFile, name.c_str());
      ASSERT_EQ(1, loaded.ok);
      ASSERT_EQ(2u, loaded.count);
      // With a zero flag the values out-variable must keep its sentinel rather than receive an
      // empty table.
      EXPECT_EQ(!c.present, loaded.ValuesUntouched());
      if (c.present) {
        EXPECT_EQ((std::vector<uint32_t>{11, 22}), loaded.Values());
      }
      EXPECT_EQ("abc", loaded.Block(0, 3));
      EXPECT_EQ("defgh", loaded.Block(1, 5));
    }
  }
}

TEST_F(LoadImgFileTest, IgnoresMagicReservedAndFormatTagAndTrailingBytes) {
  struct Case {
    const char* what;
    uint32_t magic, reserved, formatTag;
    std::string trailer;
  };
  const Case cases[] = {
      {"as written", kMagicWord, 0, 10, ""},
      {"other magic", 0x31474E50, 0, 10, ""},
      {"zero magic", 0, 0, 10, ""},
      {"reserved set", kMagicWord, 0xFFFFFFFF, 10, ""},
      {"other tag", kMagicWord, 0, 11, ""},
      {"bytes after the last block", kMagicWord, 0, 10, "trailing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The header has count 1, flag 0 and size 4, so only the varied fields differ between cases.
    const std::string name = Place(
        Source::kDisk, Words({c.magic, c.reserved, c.formatTag, 1, 0, 4}) + "blok" + c.trailer);
    LoadResult loaded(&LoadImgFile, name.c_str());
    ASSERT_EQ(1, loaded.ok);
    EXPECT_EQ(1u, loaded.count);
    EXPECT_EQ("blok", loaded.Block(0, 4));
  }
}

TEST_F(LoadImgFileTest, ZeroLengthBlocksLoadAsBlocksOfTheirOwn) {
  // The three sizes are 0, 2 and 0. Only the middle block takes bytes from the resource, yet every
  // image gets a non-null pointer.
  const std::string name =
      Place(Source::kPackage, Words({kMagicWord, 0, 10, 3, 0, 0, 2, 0}) + "xy");
  LoadResult loaded(&LoadImgFile, name.c_str());
  ASSERT_EQ(1, loaded.ok);
  ASSERT_EQ(3u, loaded.count);
  EXPECT_NE(nullptr, loaded.images[0]);
  EXPECT_EQ("xy", loaded.Block(1, 2));
  EXPECT_NE(nullptr, loaded.images[2]);
}

TEST_F(LoadImgFileTest, APackageEntryWinsOverADiskFileAndOtherNamesComeFromDisk) {
  // Relative names resolve inside the scratch folder only while this object lives.
  ScopedCurrentDirectory inside(dir_.path());
  WriteFile(dir_.File("sets/shared.img"), Words({kMagicWord, 0, 10, 1, 0, 4}) + "disk");
  WriteFile(dir_.File("sets/only.img"), Words({kMagicWord, 0, 10, 1, 0, 4}) + "only");
  WriteFile(dir_.File("p.pkg"),
            PackageBytes({{"sets\\shared.img", Words({kMagicWord, 0, 10, 1, 0, 4}) + "pack"}}));
  ASSERT_TRUE(manager_.MountPackage(dir_.File("p.pkg").c_str()));

  LoadResult shared(&LoadImgFile, "sets/shared.img");
  ASSERT_EQ(1, shared.ok);
  EXPECT_EQ("pack", shared.Block(0, 4));
  LoadResult only(&LoadImgFile, "sets/only.img");
  ASSERT_EQ(1, only.ok);
  EXPECT_EQ("only", only.Block(0, 4));
  LoadResult missing(&LoadImgFile, "sets/none.img");
  EXPECT_EQ(0, missing.ok);
  // A name found in neither place fails before any out-variable is written.
  EXPECT_TRUE(missing.NothingWritten());
}

// Every refusal closes the stream, writes nothing, leaves nothing allocated, and allocates nothing
// that the resource does not account for: a count or size read from it is believed only once the
// resource is known to be long enough.
TEST_F(LoadImgFileTest, RefusesSetsThatDoNotFitTheResource) {
  // The header stops after the count of two; each case appends its own flag, sizes and bytes.
  const std::string header2 = Words({kMagicWord, 0, 10, 2});
  struct Case {
    const char* what;
    std::string bytes;
  };
  // For the last two cases, table sizes computed in 32 bits wrap: 0x40000000 * 4 and 0xC0000000 *
  // 4 both wrap to 0. Tables that look empty would then fit the few bytes present.
  const Case cases[] = {
      {"empty resource", ""},
      {"header cut short", Words({kMagicWord, 0, 10})},
      {"header without a size", Words({kMagicWord, 0, 10, 1, 0})},
      {"image count 0", Words({kMagicWord, 0, 10, 0, 0, 4}) + "blok"},
      {"size table cut short", Words({kMagicWord, 0, 10, 3, 0, 1, 1})},
      {"value table cut short", header2 + Words({1, 1, 1}) + "ab"},
      {"value table missing", header2 + Words({1, 1, 1})},
      {"last block one byte short", header2 + Words({0, 3, 4}) + "abcdef"},
      {"blocks missing", header2 + Words({0, 3, 4})},
      {"a size beyond the resource", header2 + Words({0, 0xFFFFFFFF, 1}) + "ab"},
      // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which the 16 bytes present would satisfy.
      {"sizes whose sum wraps", header2 + Words({0, 0xFFFFFFF0, 0x20}) + std::string(16, 'z')},
      {"count 0x40000000 in 40 bytes", Words({kMagicWord, 0, 10, 0x40000000, 1, 4, 0, 0, 0, 0})},
      {"count whose tables wrap 32 bits", Words({kMagicWord, 0, 10, 0xC0000000, 1, 4, 0, 0})},
  };
  for (const Case& c : cases) {
    for (Source source : {Source::kDisk, Source::kPackage}) {
      SCOPED_TRACE(testing::Message() << c.what << " from " << SourceName(source));
      const std::string name = Place(source, c.bytes);
      // This is taken before arming, and the check comes after the inner block closes, so the
      // LoadResult destructor has already freed anything a wrongly successful load handed over.
      const long liveBefore = allocation_control::LiveBlocks();
      unsigned char ok;
      bool nothingWritten;
      {
        // A negative argument counts and records sizes without failing anything. This lets the
        // largest request be checked below.
        allocation_control::Arm(-1);
        LoadResult loaded(&LoadImgFile, name.c_str());
        // Disarming before the destructor and the assertions keeps the test's own allocations out
        // of the record.
        allocation_control::Disarm();
        ok = loaded.ok;
        nothingWritten = loaded.NothingWritten();
      }
      EXPECT_EQ(liveBefore, allocation_control::LiveBlocks());
      EXPECT_EQ(0, ok);
      EXPECT_TRUE(nothingWritten);
      // The largest block any of these loads needs is the index key made from the path.
      EXPECT_LT(allocation_control::LargestRequest(), 1024u);
      EXPECT_TRUE(EveryStreamIdle());
    }
  }
}

TEST_F(LoadImgFileTest, AFailedAllocationAnywhereReturnsZeroAndLeaksNothing) {
  SampleSet set;
  const std::string bytes = SavedBytes(set);
  ASSERT_FALSE(bytes.empty());

  for (Source source : {Source::kDisk, Source::kPackage}) {
    SCOPED_TRACE(SourceName(source));
    const std::string name = Place(source, bytes);
    // failAt picks which allocation fails, starting at the first. The loop ends at the first value
    // the load never reaches. For example, a load making seven allocations fails at 0 through 6
    // and finishes cleanly at 7.
    long failAt = 0;
    for (;; ++failAt) {
      // This bounds the loop if the load keeps allocating without end.
      ASSERT_LT(failAt, 100) << "the load never stopped allocating";
      const long liveBefore = allocation_control::LiveBlocks();
      {
        allocation_control::Arm(failAt);
        LoadResult loaded(&LoadImgFile, name.c_str());
        const long made = allocation_control::Allocations();
        allocation_control::Disarm();
        // Allocations counts the failed one too. So made <= failAt means the chosen allocation was
        // never requested.
        if (made <= failAt) {
          // Every allocation of the load succeeded.
          ASSERT_EQ(1, loaded.ok);
          EXPECT_EQ(set.values, loaded.Values());
          break;
        }
        EXPECT_EQ(0, loaded.ok) << "allocation " << failAt << " failed";
        EXPECT_TRUE(loaded.NothingWritten());
      }
      // This is checked after the block closes, so the destructor of a successful load has already
      // released its blocks.
      EXPECT_EQ(liveBefore, allocation_control::LiveBlocks()) << "allocation " << failAt;
      EXPECT_TRUE(EveryStreamIdle());
    }
    // Sizes, values, the pointer array and three blocks at the least.
    EXPECT_GE(failAt, 6);
  }
}

TEST_F(LoadImgFileTest, NullArgumentsReturnZero) {
  const std::string path = Place(Source::kDisk, Words({kMagicWord, 0, 10, 1, 0, 4}) + "blok");
  uint32_t count = 99;
  uint32_t* values = nullptr;
  void** images = nullptr;
  // Each call passes exactly one null, and every one must return 0 without touching the others.
  EXPECT_EQ(0, LoadImgFile(nullptr, &count, &values, &images));
  EXPECT_EQ(0, LoadImgFile(path.c_str(), nullptr, &values, &images));
  EXPECT_EQ(0, LoadImgFile(path.c_str(), &count, nullptr, &images));
  EXPECT_EQ(0, LoadImgFile(path.c_str(), &count, &values, nullptr));
  // Neither count nor images was changed by any of the four calls.
  EXPECT_EQ(99u, count);
  EXPECT_EQ(nullptr, images);
  EXPECT_TRUE(EveryStreamIdle());
}

TEST_F(LoadImgFileTest, RefusesAPathLongerThanThePathBuffers) {
#if defined(_WIN32)
  GTEST_SKIP() << "the system's ANSI file functions cannot make such a path";
#endif
  // The two folder names and "set.img" make 249 characters before the scratch folder's own path is
  // added. The assertion below confirms the total passes 259.
  const std::string folder(120, 'f');
  const std::string name = folder + "/" + folder + "/set.img";
  WriteFile(dir_.File(name), Words({kMagicWord, 0, 10, 1, 0, 4}) + "blok");
  const std::string path = dir_.File(name);
  ASSERT_GT(path.size(), 259u);

  // The file exists and is well formed, so the refusal can only come from the path's length.
  LoadResult loaded(&LoadImgFile, path.c_str());
  EXPECT_EQ(0, loaded.ok);
  EXPECT_TRUE(loaded.NothingWritten());
  EXPECT_TRUE(EveryStreamIdle());
}

}  // namespace
