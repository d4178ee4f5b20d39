// The game end to end on the headless backend: input from timelines, state watched (and where a
// case needs a target at a known place, arranged) frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/headless/headless.h"
#include "game_fixture.h"
#include "temlo/temlo.h"

namespace nepi::test {
namespace {

namespace headless = temlo::platform::headless;

TEST_F(GameTest, FirstTargetSpawnsAfter3500MsAndExpiresAfter2000MsWithADamage) {
  UseData(Data::kFolders);
  int round_start = -1, previous = 0, spawn_at = -1, spawn_previous = 0;
  int expired_at = -1, expiry_previous = 0;
  PlayScene at_expiry;
  Run(StartRound(), [&](Game& g) {
    const PlayScene& p = g.play;
    if (RoundStarted(g)) round_start = g.frame_start;
    if (round_start >= 0 && spawn_at < 0 && p.targets[0].active == 1) {
      spawn_at = p.targets[0].spawn_time;
      spawn_previous = previous;
      EXPECT_EQ(spawn_at, g.frame_start);
      EXPECT_EQ(p.spawn_sounds, 1);
    }
    if (spawn_at >= 0 && expired_at < 0 && p.targets[0].active == 0) {
      expired_at = g.frame_start;
      expiry_previous = previous;
      at_expiry = p;
    }
    previous = g.frame_start;
    return expired_at < 0;
  });
  ASSERT_GE(spawn_at, 0);
  ASSERT_GE(expired_at, 0);
  // The spawn comes in the first frame at or after 3500 ms, the expiry in the first frame at or
  // after the spawn time + 2000 ms.
  EXPECT_LT(spawn_previous - round_start, 3500);
  EXPECT_GE(spawn_at - round_start, 3500);
  EXPECT_LT(expiry_previous - spawn_at, 2000);
  EXPECT_GE(expired_at - spawn_at, 2000);
  EXPECT_EQ(at_expiry.damage, 1);
  EXPECT_EQ(at_expiry.damage_sounds, 1);
  EXPECT_EQ(at_expiry.targets[0].spawn_time, 0);
}

// A click is decided where the button is released, against the target's square x <= mx < x + 32.
struct ClickCase {
  const char* name;
  int target_x, target_y;
  int press_x, press_y;
  int release_x, release_y;
  bool hit;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }


class ClickTest : public GameTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, ReleaseDecides) {
  const ClickCase& c = GetParam();
  UseData(Data::kFolders);
  // The first target appears at about 3.6 s; the click comes at 4.4 s to 4.5 s, long before it
  // would expire.
  const std::string timeline = StartRound() +
                               "4400 mouse " + std::to_string(c.press_x) + " " +
                               std::to_string(c.press_y) + " 1\n" +
                               "4450 mouse " + std::to_string(c.release_x) + " " +
                               std::to_string(c.release_y) + " 1\n" +
                               "4500 mouse " + std::to_string(c.release_x) + " " +
                               std::to_string(c.release_y) + " 0\n";
  bool placed = false;
  PlayScene before, after;
  Run(timeline, [&](Game& g) {
    PlayScene& p = g.play;
    if (!placed && p.targets[0].active == 1) {
      p.targets[0].x = static_cast<float>(c.target_x);
      p.targets[0].y = static_cast<float>(c.target_y);
      placed = true;
      before = p;
    }
    if (headless::MsSinceStart() < 4550) return true;
    after = p;
    return false;
  });
  ASSERT_TRUE(placed);
  EXPECT_EQ(after.targets[0].active, c.hit ? 0 : 1);
  EXPECT_EQ(after.misses - before.misses, c.hit ? 0 : 1);
  EXPECT_EQ(after.attack_sounds - before.attack_sounds, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ClickTest,
    ::testing::Values(ClickCase{"LeftTopEdgeHits", 100, 100, 100, 100, 100, 100, true},
                      ClickCase{"LastColumnAndRowHit", 69, 69, 100, 100, 100, 100, true},
                      ClickCase{"RightEdgeMisses", 68, 100, 100, 100, 100, 100, false},
                      ClickCase{"BottomEdgeMisses", 100, 68, 100, 100, 100, 100, false},
                      ClickCase{"HeldOverItReleasedElsewhereMisses", 100, 100, 110, 110, 300, 300,
                                false},
                      ClickCase{"MovedOntoItWhileHeldHits", 100, 100, 300, 300, 110, 110, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameTest, OneReleaseTakesEveryTargetUnderThePointerWithOneSound) {
  UseData(Data::kFolders);
  const std::string timeline = StartRound() + "4400 mouse 115 115 1\n4450 mouse 115 115 0\n";
  bool placed = false;
  PlayScene before, after;
  Stats stats = Run(timeline, [&](Game& g) {
    PlayScene& p = g.play;
    if (!placed && p.targets[0].active == 1) {
      p.targets[0].x = 100;
      p.targets[0].y = 100;
      p.targets[1] = Target{1, 110, 108, g.frame_start};
      placed = true;
      before = p;
    }
    if (headless::MsSinceStart() < 4500) return true;
    after = p;
    return false;
  });
  ASSERT_TRUE(placed);
  EXPECT_EQ(after.targets[0].active, 0);
  EXPECT_EQ(after.targets[1].active, 0);
  EXPECT_EQ(after.targets[1].spawn_time, before.targets[1].spawn_time);  // kept by a hit
  EXPECT_EQ(after.attack_sounds - before.attack_sounds, 1);
  EXPECT_EQ(after.misses, before.misses);
  EXPECT_EQ(stats.hits, 2);
}

TEST_F(GameTest, DamageStopsAtTenThenTheRoundEndsAndTheTitleReturns) {
  UseData(Data::kFolders);
  // The button is held all along: no click ever, and the title starts the next round at once.
  bool piled = false;
  int expired_before = 0;
  std::vector<int> states;  // from the frame that reached 10
  Stats stats = Run("0 mouse 320 240 1\n", [&](Game& g) {
    PlayScene& p = g.play;
    if (!piled && g.scene_state == kStatePlay && p.damage == 9) {
      // Three targets that all expire in the next frame.
      for (int i = 50; i < 53; ++i) p.targets[i] = Target{1, 10.0f * i, 40, g.frame_start - 1999};
      expired_before = g.stats.expired;
      piled = true;
    } else if (piled && states.empty()) {
      EXPECT_EQ(p.damage, 10);
      EXPECT_GE(g.stats.expired - expired_before, 3);
      states.push_back(g.scene_state);
    } else if (!states.empty()) {
      states.push_back(g.scene_state);
      EXPECT_LE(p.damage, 10);
    }
    return states.size() < 5;
  });
  ASSERT_TRUE(piled);
  // 10 reached (still playing) -> round over, still drawn -> nothing -> the title, whose held
  // button starts the next round -> playing again.
  EXPECT_EQ(states, (std::vector<int>{kStatePlay, kStateRoundOver, kStateTitleStart,
                                      kStatePlayStart, kStatePlay}));
  EXPECT_EQ(stats.rounds, 2);
  EXPECT_EQ(stats.damage, 10);
}

TEST_F(GameTest, SecondRoundKeepsTheLevelAndSpawnTimersOfTheFirst) {
  UseData(Data::kFolders);
  int rounds_seen = 0, level_timer_at_end = 0;
  bool checked = false;
  Run("0 mouse 320 240 1\n", [&](Game& g) {
    const PlayScene& p = g.play;
    if (g.scene_state == kStateRoundOver && rounds_seen == 0) {
      rounds_seen = 1;
      level_timer_at_end = p.level_timer;
      // Let go, and hold again after 12 s on the title: by then the next level step is due.
      headless::InjectMouse(320, 240, 0);
      headless::InjectMouse(320, 240, 1, 12000);
    }
    if (rounds_seen == 1 && RoundStarted(g)) {
      EXPECT_GE(g.frame_start - level_timer_at_end, 10000);
      EXPECT_EQ(p.level, 1);  // the step comes at once, in the round's first frame
      EXPECT_EQ(p.level_timer, g.frame_start);
      EXPECT_EQ(p.targets[0].active, 1);  // and so does the first spawn
      EXPECT_EQ(p.targets[0].spawn_time, g.frame_start);
      checked = true;
      return false;
    }
    return true;
  });
  EXPECT_TRUE(checked);
}

// The interval table ends at level 9; every level past it keeps its last interval, 425 ms, and
// the status line says so.
TEST_F(GameTest, LevelsPastTheTableKeep425Ms) {
  UseData(Data::kFolders);
  int round_start = -1, spawn_at = -1;
  std::string line;
  Run(StartRound(), [&](Game& g) {
    PlayScene& p = g.play;
    if (RoundStarted(g)) {
      round_start = g.frame_start;
      p.level = 12;
      return true;
    }
    if (round_start < 0 || p.targets[0].active != 1) return true;
    spawn_at = p.targets[0].spawn_time;
    line = p.status_line;
    return false;
  });
  ASSERT_GE(spawn_at, 0);
  EXPECT_GE(spawn_at - round_start, 425);
  EXPECT_LT(spawn_at - round_start, 425 + 17);
  EXPECT_NE(line.find(" level=12 interval=425 "), std::string::npos) << line;
}

// With all 100 slots taken a spawn is skipped: no slot changes, no sound, and the interval
// starts again.
TEST_F(GameTest, FullTableSkipsTheSpawnSilently) {
  UseData(Data::kFolders);
  int filled_at = -1, skipped_at = -1;
  PlayScene after;
  int spawned_after = -1;
  Run(StartRound(), [&](Game& g) {
    PlayScene& p = g.play;
    if (RoundStarted(g)) {
      filled_at = g.frame_start;
      p.level = 12;  // 425 ms: the spawn comes long before the targets expire
      for (int i = 0; i < kTargetSlots; ++i) p.targets[i] = Target{1, 5.0f * i, 100, g.frame_start};
      return true;
    }
    if (filled_at < 0 || p.spawn_timer == filled_at) return true;
    skipped_at = g.frame_start;
    after = p;
    spawned_after = g.stats.spawned;
    return false;
  });
  ASSERT_GE(skipped_at, 0);
  EXPECT_GE(skipped_at - filled_at, 425);
  EXPECT_LT(skipped_at - filled_at, 425 + 17);
  EXPECT_EQ(after.spawn_timer, skipped_at);
  EXPECT_EQ(after.spawn_sounds, 0);
  EXPECT_EQ(spawned_after, 0);
  for (int i = 0; i < kTargetSlots; ++i) {
    EXPECT_EQ(after.targets[i].active, 1);
    EXPECT_EQ(after.targets[i].spawn_time, filled_at);
  }
}

TEST_F(GameTest, FirstPlayFrameShowsTheStatusLine) {
  UseData(Data::kFolders);
  std::string line;
  int white_in_line = -1, white_below = -1;
  Run(StartRound(), [&](Game& g) {
    if (!RoundStarted(g)) return true;
    line = g.play.status_line;
    white_in_line = CountFramePixels(0, 0, 480, 22, 0xFFFFFF);
    white_below = CountFramePixels(0, 22, 480, 60, 0xFFFFFF);
    return false;
  });
  EXPECT_EQ(line, "damage=0 time=0 level=0 interval=3500 miss=0");
  // White text on the night sky: many white pixels on the line, none just below it.
  EXPECT_GT(white_in_line, 150);
  EXPECT_EQ(white_below, 0);
}

TEST_F(GameTest, FramesPerSecondSettlesAt58To59) {
  UseData(Data::kFolders);
  Options options;
  options.seconds = 5;
  int first = -1;
  std::vector<int> first_window, settled;
  Run("", [&](Game& g) {
    if (first < 0) first = g.frame_start;
    // The value drawn in a frame is the count of the last window that ended before it.
    if (g.frame_start - first < 1000) first_window.push_back(g.displayed_fps);
    if (g.frame_start - first >= 2100) settled.push_back(g.displayed_fps);
    return true;
  }, options);
  ASSERT_FALSE(first_window.empty());
  ASSERT_GT(settled.size(), 100u);
  for (int fps : first_window) EXPECT_EQ(fps, 0);
  for (int fps : settled) {
    EXPECT_GE(fps, 58);
    EXPECT_LE(fps, 59);
  }
}

struct EndCase {
  const char* name;
  const char* event;
  int last_min, last_max;  // ms since start-up of the last frame run
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }


class EndTest : public GameTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, LoopEnds) {
  UseData(Data::kFolders);
  uint32_t last = 0;
  int frames = 0;
  Stats stats = Run(std::string("1000 ") + GetParam().event + "\n", [&](Game&) {
    last = headless::MsSinceStart();
    ++frames;
    return true;
  });
  EXPECT_GE(static_cast<int>(last), GetParam().last_min);
  EXPECT_LE(static_cast<int>(last), GetParam().last_max);
  EXPECT_EQ(stats.frames, frames);
}

// Escape is seen in the first frame after it and ends the loop in that frame; a closed window
// ends it at the next message pump, so the last frame is the one before.
INSTANTIATE_TEST_SUITE_P(Ends, EndTest,
                         ::testing::Values(EndCase{"Escape", "key 0x01 down", 1000, 1016},
                                           EndCase{"Close", "close", 983, 999}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nepi::test
