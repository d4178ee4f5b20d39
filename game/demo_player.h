// The built-in demo player: it moves the pointer to the oldest target at a hand's speed and
// clicks it, now and then missing. Early levels it clears easily; from about level 8 the targets
// come faster than it can reach them, so each round is won for a while and then lost.
#pragma once

#include <cstdint>

#include "game.h"

namespace nepi {

class DemoPlayer {
 public:
  explicit DemoPlayer(uint64_t seed = 0x4e455049u);

  // Decides this frame's pointer position and buttons from what the game shows (the state left
  // by the previous frame and this frame's start time).
  void Think(const Game& game);

  int x() const { return static_cast<int>(x_); }
  int y() const { return static_cast<int>(y_); }
  int buttons() const { return buttons_; }

 private:
  enum class Phase { kChoose, kReact, kMove, kPress };

  float Uniform(float lo, float hi);
  void ThinkTitle(const Game& game, float dt);
  void ThinkPlay(const Game& game, float dt);
  bool MoveToward(float tx, float ty, float dt);  // true once there

  uint64_t random_state_;
  float x_ = kScreenWidth / 2.0f, y_ = kScreenHeight / 2.0f;
  int buttons_ = 0;
  int last_frame_ = 0;
  bool has_last_frame_ = false;

  // Title: how long it looks at the title before holding the button.
  int title_wait_ms_ = 0;
  int title_seen_at_ = 0;
  bool on_title_ = false;

  // Play.
  Phase phase_ = Phase::kChoose;
  int slot_ = -1;         // chosen target
  int slot_spawn_ = 0;    // its spawn time, to notice that it went and another came
  float aim_x_ = 0, aim_y_ = 0;
  int wait_ms_ = 0;       // reaction time left / button hold left
};

}  // namespace nepi
