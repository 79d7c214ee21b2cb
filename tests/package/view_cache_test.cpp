// The view cache: where windows are placed, what it reuses, the bound it keeps, what it refuses,
// and that a held view is never unmapped, also with many threads at once.
#include "package/view_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/mapped_views.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::Incompressible;
using testing_support::TempDir;
using testing_support::WriteFile;

uint32_t Page() {
  return platform::ViewAlignment();
}

// A file of `pages` pages of known bytes, held open for views while the fixture lives.
class ViewCacheTest : public ::testing::Test {
 protected:
  void Open(uint32_t pages) {
    content_ = Incompressible(size_t(pages) * Page() - 5, 7);  // the last page is not full
    const std::string path = dir_.File("viewed.bin");
    WriteFile(path, content_);
    ASSERT_TRUE(platform::OpenViewedFile(path.c_str(), &file_));
  }
  void TearDown() override { platform::CloseViewedFile(&file_); }

  // True when the hold shows the file's own bytes from `offset` for `length`.
  bool Shows(const CViewHold& hold, uint32_t offset, uint32_t length) const {
    return hold.Holds() && hold.Begin() <= offset && offset + length <= hold.End() &&
           std::string(reinterpret_cast<const char*>(hold.At(offset)), length) ==
               content_.substr(offset, length);
  }

  TempDir dir_;
  std::string content_;
  platform::ViewedFile file_;
};

struct PlacementCase {
  const char* what;
  uint32_t windowPages;
  // The range asked for: offset = offsetPages pages + offsetBytes, length likewise.
  uint32_t offsetPages, offsetBytes, lengthPages, lengthBytes;
  respack::StatusCode expected;
  uint32_t viewPages;  // the view's length in pages, when held (cut at the file's end)
};

class ViewPlacementTest : public ViewCacheTest,
                          public ::testing::WithParamInterface<PlacementCase> {};

// A view starts at the range's offset rounded down to the granularity and is one window long, or
// as long as the file has bytes; a range that does not fit in it is refused.
TEST_P(ViewPlacementTest, WindowsStartAtTheRangeAndSpanOneWindow) {
  const PlacementCase& c = GetParam();
  Open(10);
  CViewCache cache({c.windowPages * Page(), uint64_t(100) * Page()});
  const uint32_t offset = c.offsetPages * Page() + c.offsetBytes;
  const uint32_t length = c.lengthPages * Page() + c.lengthBytes;
  CViewHold hold;
  const respack::Status status = cache.Hold(file_, &file_, offset, length, &hold);
  EXPECT_EQ(c.expected, status.code());
  if (c.expected != respack::StatusCode::kOk) {
    EXPECT_FALSE(hold.Holds());
    EXPECT_EQ(0u, cache.Stats().mappedBytes);
    return;
  }
  EXPECT_EQ(c.offsetPages * Page(), hold.Begin());
  EXPECT_EQ(std::min<uint64_t>(uint64_t(c.offsetPages + c.viewPages) * Page(), file_.size),
            hold.End());
  EXPECT_TRUE(Shows(hold, offset, length));
  EXPECT_EQ(hold.End() - hold.Begin(), cache.Stats().mappedBytes);
}

using respack::StatusCode;
INSTANTIATE_TEST_SUITE_P(
    Placements, ViewPlacementTest,
    ::testing::Values(PlacementCase{"AtTheStart", 2, 0, 0, 0, 10, StatusCode::kOk, 2},
                      PlacementCase{"InsideAPage", 2, 3, 100, 0, 10, StatusCode::kOk, 2},
                      PlacementCase{"AcrossAPageEdge", 2, 3, 0, 1, 100, StatusCode::kOk, 2},
                      PlacementCase{"FillingTheWindow", 2, 3, 0, 2, 0, StatusCode::kOk, 2},
                      PlacementCase{"OneByteTooLong", 2, 3, 1, 2, 0, StatusCode::kTooLarge, 0},
                      PlacementCase{"AcrossTheWindowEnd", 1, 3, 1, 1, 0, StatusCode::kTooLarge, 0},
                      PlacementCase{"CutByTheFileEnd", 4, 8, 10, 0, 100, StatusCode::kOk, 2},
                      PlacementCase{"PastTheFileEnd", 4, 9, 0, 1, 0, StatusCode::kInvalidArgument,
                                    0},
                      PlacementCase{"NoBytes", 4, 1, 0, 0, 0, StatusCode::kInvalidArgument, 0}),
    [](const ::testing::TestParamInfo<PlacementCase>& param) {
      return std::string(param.param.what);
    });

// A view that covers a range is reused by a later range, whoever placed it; another file's views,
// and views of the same file read by another reader, are not.
TEST_F(ViewCacheTest, CoveringViewsAreReusedPerReader) {
  Open(10);
  CViewCache cache({4 * Page(), uint64_t(100) * Page()});
  CViewHold first, second, third, fourth;
  ASSERT_TRUE(cache.Hold(file_, &file_, Page() + 10, 100, &first));
  ASSERT_TRUE(cache.Hold(file_, &file_, 3 * Page(), Page(), &second));  // inside the first
  EXPECT_EQ(first.Begin(), second.Begin());
  EXPECT_EQ(1u, cache.Stats().maps);
  ASSERT_TRUE(cache.Hold(file_, &file_, 5 * Page() + 1, 10, &third));  // past its end
  EXPECT_EQ(5 * Page(), third.Begin());
  const int otherReader = 0;
  ASSERT_TRUE(cache.Hold(file_, &otherReader, Page() + 10, 100, &fourth));
  EXPECT_EQ(3u, cache.Stats().maps);
  EXPECT_TRUE(Shows(fourth, Page() + 10, 100));
  first.Release();
  second.Release();
  third.Release();
  fourth.Release();
  cache.Forget(&file_);
  EXPECT_EQ(1u, cache.Stats().views);  // the other reader's
  cache.Forget(&otherReader);
  EXPECT_EQ(0u, cache.Stats().views);
  EXPECT_EQ(0u, cache.Stats().mappedBytes);
}

// Views nobody holds make room for new ones, least recently used first; held views are never
// unmapped, and when they leave no room the cache refuses until one is let go.
TEST_F(ViewCacheTest, KeepsTheBoundByUnmappingTheLeastRecentlyUsedFreeViews) {
  Open(10);
  const uint32_t window = Page();
  CViewCache cache({window, 3 * uint64_t(window)});
  std::vector<CViewHold> holds(4);
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(cache.Hold(file_, &file_, i * window, 1, &holds[i]));
  EXPECT_EQ(3 * uint64_t(window), cache.Stats().mappedBytes);
  EXPECT_EQ(respack::StatusCode::kBusy, cache.Hold(file_, &file_, 5 * window, 1, &holds[3]).code());
  EXPECT_EQ(1u, cache.Stats().refusals);
  // Views 0 and 1 go free; 0 is then used again, so 1 is the least recently used.
  holds[0].Release();
  holds[1].Release();
  ASSERT_TRUE(cache.Hold(file_, &file_, 0, 1, &holds[0]));
  holds[0].Release();
  ASSERT_TRUE(cache.Hold(file_, &file_, 5 * window, 1, &holds[3]));
  EXPECT_EQ(4u, cache.Stats().maps);
  // Page 0 is still cached, page 1 is not.
  ASSERT_TRUE(cache.Hold(file_, &file_, 0, 1, &holds[0]));
  EXPECT_EQ(4u, cache.Stats().maps);
  // The held views (pages 0, 2, 5) show their bytes still.
  EXPECT_TRUE(Shows(holds[0], 0, 100));
  EXPECT_TRUE(Shows(holds[2], 2 * window, 100));
  EXPECT_TRUE(Shows(holds[3], 5 * window, 100));
  EXPECT_EQ(respack::StatusCode::kBusy, cache.Hold(file_, &file_, window, 1, &holds[1]).code());
  EXPECT_EQ(3 * uint64_t(window), cache.Stats().peakMappedBytes);
  holds.clear();
  cache.Forget(&file_);
}

// A reader that closes while one of its views is still held (a walk kept past the reader's Close)
// leaves that view mapped for its holder; it belongs to nobody afterwards and goes once let go and
// room is needed.
TEST_F(ViewCacheTest, ForgettingAReaderKeepsItsHeldViewsForTheirHolders) {
  Open(10);
  CViewCache cache({Page(), 4 * uint64_t(Page())});
  CViewHold held, free;
  ASSERT_TRUE(cache.Hold(file_, &file_, 2 * Page(), 10, &held));
  ASSERT_TRUE(cache.Hold(file_, &file_, 3 * Page(), 10, &free));
  free.Release();
  cache.Forget(&file_);
  EXPECT_EQ(1u, cache.Stats().views);
  EXPECT_TRUE(Shows(held, 2 * Page(), 10));
  // A reader that now holds the same place gets a view of its own.
  CViewHold again;
  ASSERT_TRUE(cache.Hold(file_, &file_, 2 * Page(), 10, &again));
  EXPECT_NE(held.At(2 * Page()), again.At(2 * Page()));
  held.Release();
  again.Release();
  cache.SetLimits({Page(), 0});
  EXPECT_EQ(1u, cache.Stats().views);  // at least one window is always allowed
  cache.Forget(&file_);
  EXPECT_EQ(0u, cache.Stats().views);
}

// Lower limits unmap the free views beyond the new bound at once; held ones stay.
TEST_F(ViewCacheTest, LowerLimitsUnmapFreeViews) {
  Open(10);
  CViewCache cache({Page(), 8 * uint64_t(Page())});
  CViewHold held;
  {
    std::vector<CViewHold> holds(6);
    for (uint32_t i = 0; i < 6; ++i)
      ASSERT_TRUE(cache.Hold(file_, &file_, i * Page(), 1, &holds[i]));
    held = std::move(holds[2]);
  }
  EXPECT_EQ(6u, cache.Stats().views);
  cache.SetLimits({Page(), 2 * uint64_t(Page())});
  EXPECT_EQ(2u, cache.Stats().views);
  EXPECT_TRUE(Shows(held, 2 * Page(), 50));
  held.Release();
  cache.Forget(&file_);
}

// Threads holding and letting go of views of many places at once, through a cache that holds far
// fewer: every hold shows the right bytes, and the bound is never passed.
TEST_F(ViewCacheTest, ManyThreadsStayUnderTheBoundAndReadTheirOwnBytes) {
  Open(64);
  const uint32_t window = 2 * Page();
  const uint64_t bound = 5 * uint64_t(window);
  CViewCache cache({window, bound});
  std::atomic<int> wrong{0}, held{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      uint32_t state = uint32_t(t) * 2654435761u + 1;
      for (int i = 0; i < 3000; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t offset = (state >> 8) % (file_.size - 300);
        const uint32_t length = 1 + (state >> 3) % 300;
        CViewHold hold;
        const respack::Status status = cache.Hold(file_, &file_, offset, length, &hold);
        if (!status) {
          // Refused only for want of room, or for a range no window placed at its page holds.
          const bool fits = offset % Page() + length <= window;
          if (status.code() != (fits ? respack::StatusCode::kBusy : respack::StatusCode::kTooLarge))
            ++wrong;
          ++refused;
          continue;
        }
        ++held;
        if (!Shows(hold, offset, length)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
  // How many holds find room depends on how the threads overlap; every one either held or was
  // refused for one of the two reasons above.
  EXPECT_GT(held.load(), 0);
  EXPECT_EQ(8 * 3000, held.load() + refused.load());
  EXPECT_LE(cache.Stats().peakMappedBytes, bound);
  cache.Forget(&file_);
  EXPECT_EQ(0u, cache.Stats().mappedBytes);
}

// The limits chosen for the process's cache: a window is a whole number of allocation units, and
// the bound holds more windows than the library ever holds at once (ten loads and a mount).
TEST(ViewCacheLimitsTest, DefaultsHoldMoreWindowsThanTheLibraryHoldsAtOnce) {
  const ViewCacheLimits limits = DefaultViewCacheLimits();
  EXPECT_EQ(0u, limits.windowSize % platform::ViewAlignment());
  EXPECT_GE(limits.addressBound / limits.windowSize, 11u);
  if (sizeof(void*) == 4) {
    EXPECT_LE(limits.addressBound, uint64_t(256) << 20);  // an eighth of a plain 32-bit host's
  }
}

}  // namespace
