// Four hours of game time with the demo player: the engine's live memory and its handle counts
// must not grow from round to round.
//
// Every frame is drawn and presented, and that work, not the clock, is what a run costs (about
// 0.4 ms a frame): 847,000 frames of 17 ms would take minutes. So the virtual clock is moved on
// after each frame's work and a frame spans 170 ms of game time, ten frames' worth. The game and
// the demo player take their timing from the clock and play on in coarser steps: the demo player
// still clears the first levels and loses at the faster ones, round after round.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/alloc.h"
#include "engine/core/handle_table.h"
#include "engine/platform/headless/headless.h"
#include "game_fixture.h"

namespace nepi::test {
namespace {

constexpr int kFrameSpanMs = 170;
// Under AddressSanitizer every frame costs several times more; one hour keeps the run short there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSoakHours = 1;
#else
constexpr int kSoakHours = 4;
#endif

TEST_F(GameTest, FourHoursOfDemoPlayKeepMemoryAndHandlesBounded) {
#if defined(__SANITIZE_THREAD__)
  // Even one hour takes more than 25 minutes under ThreadSanitizer. What the soak checks (memory and
  // handles from round to round) does not depend on the threads; the archives' file-access threads
  // it plays through are run under ThreadSanitizer by the shorter game tests.
  GTEST_SKIP() << "the soak is left to the other builds under ThreadSanitizer";
#endif
  UseData(Data::kArchives);
  struct Sample {
    int graphs, sounds, fonts;
    temlo::AllocationTotals memory;
  };
  std::vector<Sample> samples;  // at the first frame of every round
  Options options;
  options.demo = true;
  options.seconds = kSoakHours * 60 * 60;
  const Stats stats = Run("", [&](Game& g) {
    if (RoundStarted(g)) {
      samples.push_back({temlo::GetHandleTable(1).count(), temlo::GetHandleTable(2).count(),
                         temlo::GetHandleTable(4).count(), temlo::GetAllocationTotals()});
    }
    temlo::platform::headless::AdvanceClock(kFrameSpanMs - 17);
    return true;
  }, options);

  // The demo player wins for a while and then loses, round after round.
  EXPECT_GE(stats.rounds, 15 * kSoakHours);
  EXPECT_GT(stats.hits, 10 * stats.rounds);
  EXPECT_GE(stats.frames, kSoakHours * 60 * 60 * 1000 / kFrameSpanMs);
  EXPECT_EQ(stats.rounds, static_cast<int>(samples.size()));
  ASSERT_GE(samples.size(), 8u);
  // The first round loads what all the others reuse. From then on every round starts with the
  // same handles and the same number of live blocks. Their size may still reach a new high a few
  // times, when a buffer grows to the largest size the play has needed so far (a longer status
  // line, say), but a leak would set a new high round after round.
  const Sample& settled = samples[1];
  int64_t high = settled.memory.total_size;
  int new_highs = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    EXPECT_EQ(s.graphs, settled.graphs) << "round " << i;
    EXPECT_EQ(s.sounds, settled.sounds) << "round " << i;
    EXPECT_EQ(s.fonts, settled.fonts) << "round " << i;
    EXPECT_EQ(s.memory.count, settled.memory.count) << "round " << i;
    if (s.memory.total_size > high) {
      high = s.memory.total_size;
      ++new_highs;
    }
  }
  EXPECT_LE(new_highs, 4);
  EXPECT_LE(high - settled.memory.total_size, 64 * 1024);
}

}  // namespace
}  // namespace nepi::test
