// The ring position arithmetic every queue and take goes through.
#include "lowio/serial/ring.h"

#include <gtest/gtest.h>

namespace lowio::serial {
namespace {

TEST(Ring, AdvanceStepsWithinTheRingAndWrapsFromItsLastPositionToItsStart) {
  struct Case {
    std::uint16_t start, size, from, to;
  };
  for (const Case c : {Case{0, 8192, 0, 1}, Case{0, 8192, 8191, 0}, Case{8192, 8192, 16383, 8192},
                       Case{8192, 8192, 8192, 8193}, Case{16256, 128, 16383, 16256},
                       // a ring that ends at the top of the 16-bit range
                       Case{65408, 128, 65535, 65408}}) {
    const Ring r{c.start, c.size};
    EXPECT_EQ(r.advance(c.from), c.to) << "ring " << c.start << "+" << c.size << " from " << c.from;
  }
}

TEST(Ring, AFullLapComesBackToTheSamePositionWithoutLeavingTheRing) {
  const Ring r{8064, 128};
  std::uint16_t p = 8100;
  for (int i = 0; i < r.size; ++i) {
    p = r.advance(p);
    ASSERT_GE(p, r.start);
    ASSERT_LE(p, r.last());
  }
  EXPECT_EQ(p, 8100);
}

TEST(Ring, PlaceMovesAndEmptiesIt) {
  Ring r{0, 8192};
  r.read = 5;
  r.write = 9;
  r.count = 4;
  r.place(1000, 200);
  EXPECT_EQ(r.read, 1000);
  EXPECT_EQ(r.write, 1000);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.last(), 1199);
  EXPECT_FALSE(r.full());
  r.count = 200;
  EXPECT_TRUE(r.full());
}

}  // namespace
}  // namespace lowio::serial
