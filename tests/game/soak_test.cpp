// Four hours of game time with the demo player: the engine's live memory and its handle counts
// must not grow from round to round.
//
// Every frame is drawn and presented, and that work, not the clock, is what a run costs; so that
// four hours take a couple of minutes at most, the virtual clock is moved on after each frame's
// work and a frame spans half a second of game time instead of 17 ms. The game and the demo
// player take their timing from the clock, so they play on, in coarser steps: the demo player
// clears the first levels and falls behind sooner.
// Left out while the game cannot be built (see game/CMakeLists.txt).
#ifndef NEPI_GAME_MISSING
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/core/handle_table.h"
#include "engine/platform/headless/headless.h"
#include "game_fixture.h"

namespace nepi::test {
namespace {

constexpr int kFrameSpanMs = 510;

TEST_F(GameTest, FourHoursOfDemoPlayKeepMemoryAndHandlesBounded) {
  UseData(Data::kArchives);
  struct Sample {
    int graphs, sounds, fonts;
    temlo::AllocationTotals memory;
  };
  std::vector<Sample> samples;  // at the first frame of every round
  Options options;
  options.demo = true;
  options.seconds = 4 * 60 * 60;
  const Stats stats = Run("", [&](Game& g) {
    if (RoundStarted(g)) {
      samples.push_back({temlo::GetHandleTable(1).count(), temlo::GetHandleTable(2).count(),
                         temlo::GetHandleTable(4).count(), temlo::GetAllocationTotals()});
    }
    temlo::platform::headless::AdvanceClock(kFrameSpanMs - 17);
    return true;
  }, options);

  // The demo player wins for a while and then loses, round after round.
  EXPECT_GE(stats.rounds, 60);
  EXPECT_GT(stats.hits, 10 * stats.rounds);
  EXPECT_GE(stats.frames, 4 * 60 * 60 * 1000 / kFrameSpanMs);
  EXPECT_EQ(stats.rounds, static_cast<int>(samples.size()));
  ASSERT_GE(samples.size(), 2u);
  // The first round loads what all the others reuse.
  const Sample& first = samples[0];
  int64_t most = 0;
  for (const Sample& s : samples) {
    EXPECT_EQ(s.graphs, first.graphs);
    EXPECT_EQ(s.sounds, first.sounds);
    EXPECT_EQ(s.fonts, first.fonts);
    most = std::max(most, s.memory.total_size);
  }
  EXPECT_LE(samples.back().memory.count, first.memory.count);
  EXPECT_LE(most, first.memory.total_size);
}

}  // namespace
}  // namespace nepi::test

#endif  // NEPI_GAME_MISSING
