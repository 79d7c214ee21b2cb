// Lending is between a pool and the streams it adopted: a lender lends only its own streams, each
// to one borrower at a time, and a stream comes back to the lender it belongs to.
#include <gtest/gtest.h>

#include <vector>

#include "stream/disk_stream.h"
#include "stream/memory_stream.h"

using namespace respack;

namespace {

// A lender of the streams it is given, which notes every stream that comes back.
class CTestLender final : public CStreamLender {
 public:
  void Own(CStream& stream) { Adopt(stream); }
  bool Lend(CStream& stream) { return TryLend(stream); }
  void GiveBack(CStream* stream) override {
    returned.push_back(stream);
    EndLoan(*stream);
  }
  std::vector<CStream*> returned;
};

TEST(StreamLendingTest, ALenderLendsOnlyItsOwnStreamsOneLoanAtATime) {
  CTestLender lender;
  CTestLender other;
  CMemoryStream own;
  CDiskStream ofAnother;
  CMemoryStream ofNoPool;
  lender.Own(own);
  other.Own(ofAnother);

  EXPECT_FALSE(lender.Lend(ofNoPool));
  EXPECT_FALSE(lender.Lend(ofAnother));
  EXPECT_TRUE(ofNoPool.IsIdle());
  EXPECT_TRUE(ofAnother.IsIdle());

  ASSERT_TRUE(lender.Lend(own));
  EXPECT_FALSE(own.IsIdle());
  EXPECT_FALSE(lender.Lend(own));  // lent already
  own.Return();                    // the open that followed the loan failed
  EXPECT_EQ(std::vector<CStream*>{&own}, lender.returned);
  EXPECT_TRUE(own.IsIdle());
  EXPECT_TRUE(lender.Lend(own));  // back in the pool, lent again
  own.Close();
  EXPECT_EQ((std::vector<CStream*>{&own, &own}), lender.returned);
  EXPECT_TRUE(own.IsIdle());
}

// Closing or returning a stream that belongs to no pool tells no lender and leaves it idle.
TEST(StreamLendingTest, AStreamOfNoPoolComesBackToNobody) {
  CTestLender lender;
  CDiskStream stream;
  stream.Return();
  stream.Close();
  EXPECT_TRUE(stream.IsIdle());
  EXPECT_TRUE(lender.returned.empty());
}

}  // namespace
