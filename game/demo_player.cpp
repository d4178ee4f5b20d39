// The demo player's hand: it looks at the title for a moment, holds the button to start, then in
// the round picks the oldest target, reacts, moves to it at a limited speed, presses and
// releases. Its own random source keeps a demo run the same every time.
#include "demo_player.h"

#include <temlo/temlo.h>

#include <algorithm>
#include <cmath>

namespace nepi {

namespace {

constexpr float kSpeed = 650.0f;      // pixels per second
constexpr float kMissChance = 0.08f;  // a click aimed beside the target
constexpr float kPromptX = 320.0f, kPromptY = 304.0f;

}  // namespace

DemoPlayer::DemoPlayer(uint64_t seed) : random_state_(seed) {}

float DemoPlayer::Uniform(float lo, float hi) {
  // SplitMix64.
  uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return lo + (hi - lo) * static_cast<float>(z >> 40) / static_cast<float>(1u << 24);
}

bool DemoPlayer::MoveToward(float tx, float ty, float dt) {
  const float dx = tx - x_, dy = ty - y_;
  const float dist = std::sqrt(dx * dx + dy * dy);
  const float step = kSpeed * dt;
  if (dist <= std::max(step, 0.5f)) {
    x_ = tx;
    y_ = ty;
    return true;
  }
  x_ += dx / dist * step;
  y_ += dy / dist * step;
  return false;
}

void DemoPlayer::Think(const Game& game) {
  const int dt_ms = has_last_frame_ ? std::min(MsSince(last_frame_, game.frame_start), 100) : 17;
  last_frame_ = game.frame_start;
  has_last_frame_ = true;
  const float dt = dt_ms / 1000.0f;
  switch (game.scene_state) {
    case kStateTitleStart:
    case kStateTitle:
      ThinkTitle(game, dt);
      break;
    case kStatePlayStart:
    case kStatePlay:
      ThinkPlay(game, dt);
      break;
    default:
      buttons_ = 0;
      phase_ = Phase::kChoose;
      break;
  }
}

void DemoPlayer::ThinkTitle(const Game& game, float dt) {
  if (!on_title_) {
    on_title_ = true;
    title_seen_at_ = game.frame_start;
    title_wait_ms_ = static_cast<int>(Uniform(1800, 3000));
    buttons_ = 0;
  }
  MoveToward(kPromptX, kPromptY, dt * 0.5f);
  buttons_ = MsSince(title_seen_at_, game.frame_start) >= title_wait_ms_ ? kMouseLeft : 0;
}

void DemoPlayer::ThinkPlay(const Game& game, float dt) {
  on_title_ = false;
  const PlayScene& p = game.play;
  const int dt_ms = static_cast<int>(dt * 1000.0f + 0.5f);
  if (phase_ != Phase::kChoose && phase_ != Phase::kPress) {
    // The chosen target went (expired, or hit by an earlier click): choose again.
    const Target& t = p.targets[slot_];
    if (t.active != 1 || t.spawn_time != slot_spawn_) phase_ = Phase::kChoose;
  }
  switch (phase_) {
    case Phase::kChoose: {
      buttons_ = 0;
      slot_ = -1;
      int oldest_age = -1;
      for (int i = 0; i < kTargetSlots; ++i) {
        const Target& t = p.targets[i];
        const int age = MsSince(t.spawn_time, game.frame_start);
        if (t.active == 1 && age > oldest_age) {
          slot_ = i;
          oldest_age = age;
        }
      }
      if (slot_ == -1) {
        MoveToward(kScreenWidth / 2.0f, kScreenHeight / 2.0f, dt * 0.3f);
        return;
      }
      const Target& t = p.targets[slot_];
      slot_spawn_ = t.spawn_time;
      const float cx = t.x + kTargetSize / 2.0f, cy = t.y + kTargetSize / 2.0f;
      if (Uniform(0, 1) < kMissChance) {
        const float a = Uniform(0, 6.2831853f), r = Uniform(36, 56);
        aim_x_ = std::clamp(cx + r * std::cos(a), 0.0f, kScreenWidth - 1.0f);
        aim_y_ = std::clamp(cy + r * std::sin(a), 0.0f, kScreenHeight - 1.0f);
      } else {
        aim_x_ = std::floor(cx + Uniform(-7, 7));
        aim_y_ = std::floor(cy + Uniform(-7, 7));
      }
      wait_ms_ = static_cast<int>(Uniform(90, 220));
      phase_ = Phase::kReact;
      return;
    }
    case Phase::kReact:
      wait_ms_ -= dt_ms;
      if (wait_ms_ <= 0) phase_ = Phase::kMove;
      return;
    case Phase::kMove:
      if (MoveToward(aim_x_, aim_y_, dt)) {
        buttons_ = kMouseLeft;
        wait_ms_ = static_cast<int>(Uniform(40, 70));
        phase_ = Phase::kPress;
      }
      return;
    case Phase::kPress:
      wait_ms_ -= dt_ms;
      if (wait_ms_ <= 0) {
        buttons_ = 0;  // the release decides the click, at the aim point
        phase_ = Phase::kChoose;
      }
      return;
  }
}

}  // namespace nepi
