// The game tests' fixture: a fresh folder holding the game's data (the folders or the archives),
// a lock folder of its own (so that the game's double-start check never meets another test's
// run), and runs of the whole game on the headless backend with an input timeline.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "game.h"
#include "support/test_support.h"

namespace nepi::test {

class GameTest : public ::testing::Test {
 protected:
  enum class Data { kFolders, kArchives };

  void SetUp() override;

  // Links the game's data into the test folder: graphic/ and sound/, or the two archives the
  // build packed. `leave_out` names one file of the folders not to link ("graphic/nepi.png").
  void UseData(Data data, const std::string& leave_out = "");

  // Runs the game headless with `timeline` (the headless backend's format) as its input, for at
  // most 300 s of game time unless the options say otherwise. Fails the test when the run does
  // not end normally.
  Stats Run(const std::string& timeline, const FrameObserver& observer = {},
            Options options = {});

  std::string Log() const { return temlo::test::ReadFile(dir_.File("Log.txt")); }

  temlo::test::TempDir dir_;
};

// A timeline that holds the left button from start-up (starting a round as soon as the title
// shows) and lets it go at `release_ms`, well after start-up has ended (a release that hits
// nothing counts a miss). The first target then comes at about 3.9 s.
std::string StartRound(int release_ms = 1000);

// Whether this frame is the first frame of a round.
inline bool RoundStarted(const Game& g) {
  return g.scene_state == kStatePlay && g.play.round_start == g.frame_start;
}

// Number of pixels of the last presented frame inside the rectangle that have the color
// (0xRRGGBB).
int CountFramePixels(int x1, int y1, int x2, int y2, uint32_t rgb);
// A hash of the last presented frame.
uint64_t FrameHash();

}  // namespace nepi::test
