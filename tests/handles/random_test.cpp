// The engine's MT19937: reference outputs, seeding, and RandomUpTo's product rule.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/random.h"
#include "temlo/temlo.h"
#include "support/engine_fixture.h"

namespace temlo {
namespace {

TEST(Random, ReferenceOutputsForSeed4357) {
  SeedRandom(4357);
  EXPECT_EQ(NextRandom32(), 2867219139u);
  EXPECT_EQ(NextRandom32(), 1585203162u);
  EXPECT_EQ(NextRandom32(), 3113124129u);
  SeedRandom(4357);
  EXPECT_EQ(RandomUpTo(607), 405);
  EXPECT_EQ(RandomUpTo(607), 224);
  EXPECT_EQ(RandomUpTo(607), 440);
  // The public seed is the same seeding.
  EXPECT_EQ(SetRandomSeed(4357), 0);
  EXPECT_EQ(RandomUpTo(607), 405);
  EXPECT_EQ(RandomUpTo(607), 224);
}

TEST(Random, SameSeedSameSequenceAcrossBlocks) {
  SeedRandom(12345);
  std::vector<uint32_t> first;
  for (int i = 0; i < 2000; ++i) first.push_back(NextRandom32());  // spans several blocks
  SeedRandom(12345);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(NextRandom32(), first[i]) << i;
}

TEST(Random, UpToBounds) {
  SeedRandom(1);
  int seen_max = 0;
  for (int i = 0; i < 20000; ++i) {
    EXPECT_EQ(RandomUpTo(0), 0);
    EXPECT_EQ(RandomUpTo(-1), 0);
    int big = RandomUpTo(0x7FFFFFFF);
    EXPECT_GE(big, 0);
    int small = RandomUpTo(3);
    ASSERT_GE(small, 0);
    ASSERT_LE(small, 3);
    seen_max = std::max(seen_max, small);
  }
  EXPECT_EQ(seen_max, 3);
}

// Window start-up seeds the generator with the millisecond clock: the sequence after InitEngine
// is the one of a seed between the clock before and after start-up.
using RandomAtStartUp = test::EngineFixture;
TEST_F(RandomAtStartUp, WindowStartUpSeedsFromTheMillisecondClock) {
  SeedRandom(4357);
  const int before = GetMillisecondCount();
  ASSERT_EQ(InitEngine(), 0);
  const int after = GetMillisecondCount();
  const uint32_t drawn[3] = {NextRandom32(), NextRandom32(), NextRandom32()};
  int seed = -1;
  for (int t = before; t <= after && seed < 0; ++t) {
    SeedRandom(static_cast<uint32_t>(t));
    if (NextRandom32() == drawn[0]) seed = t;
  }
  ASSERT_NE(seed, -1) << "no clock value from " << before << " to " << after << " seeds it";
  EXPECT_EQ(NextRandom32(), drawn[1]);
  EXPECT_EQ(NextRandom32(), drawn[2]);
}

}  // namespace
}  // namespace temlo
