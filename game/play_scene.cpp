// The play scene: one round. Targets pop up at random places at an interval that shortens as
// the level rises every ten seconds; releasing the left button over them removes them; a target
// left alone for two seconds vanishes with a damage, and the tenth damage ends the round.
#include <temlo/temlo.h>
#include <tuneplayer/tuneplayer.h>

#include <cstdio>

#include "game.h"

namespace nepi {

namespace {

constexpr int kLevelStepMs = 10000;
constexpr int kTargetLifeMs = 2000;
constexpr int kIntervals[] = {3500, 2000, 1500, 1250, 1000, 800, 700, 600, 500, 425};
constexpr int kLevels = sizeof kIntervals / sizeof kIntervals[0];

const char* const kScratchFiles[kScratchStages] = {
    "graphic/kizu0.png", "graphic/kizu1.png", "graphic/kizu2.png", "graphic/kizu3.png",
    "graphic/kizu4.png", "graphic/kizu5.png", "graphic/kizu6.png", "graphic/kizu7.png",
    "graphic/kizu8.png", "graphic/kizu9.png", "graphic/kizu10.png"};

void PlayEffect(int sound, int& counter) {
  PlaySoundHandle(sound, 1, 1);
  ++counter;
}

}  // namespace

int SpawnInterval(int level) {
  if (level < 0) return kIntervals[0];
  return level < kLevels ? kIntervals[level] : kIntervals[kLevels - 1];
}

void PlaySceneStart(Game& game) {
  PlayScene& p = game.play;
  p.round_start = game.frame_start;
  p.damage = 0;
  p.button_was_down = 0;
  p.level = 0;
  p.misses = 0;
  for (Target& t : p.targets) t = Target{};

  EnsureGraph(p.target_graph, "graphic/nepi.png");
  EnsureGraph(p.background_graph, "graphic/gamen.png");
  for (int i = 0; i < kScratchStages; ++i) EnsureGraph(p.scratch_graphs[i], kScratchFiles[i]);
  EnsureSound(p.spawn_sound, "sound/nepi.wav");
  SetSoundVolume(255, p.spawn_sound);
  EnsureSound(p.damage_sound, "sound/damage.mp3");
  SetSoundVolume(17, p.damage_sound);
  EnsureSound(p.attack_sound, "sound/attack.mp3");
  SetSoundVolume(17, p.attack_sound);

  StartTune("sound/game.pttune");
  game.scene_state = kStatePlay;
  ++game.stats.rounds;
}

void UpdateTargets(Game& game) {
  PlayScene& p = game.play;
  const int now = game.frame_start;
  if (!p.spawn_timer_set) {
    p.spawn_timer = now;
    p.spawn_timer_set = true;
  }
  for (Target& t : p.targets) {
    if (t.active == 1 && MsSince(t.spawn_time, now) >= kTargetLifeMs) {
      t = Target{};
      PlayEffect(p.damage_sound, p.damage_sounds);
      ++game.stats.expired;
      if (p.damage < kMaxDamage) {
        ++p.damage;
        ++game.stats.damage;
      }
    }
  }
  if (MsSince(p.spawn_timer, now) >= SpawnInterval(p.level)) {
    // The timer restarts even when every slot is taken; that spawn is then skipped silently.
    p.spawn_timer = now;
    for (Target& t : p.targets) {
      if (t.active != 0) continue;
      t.active = 1;
      // Two draws in this order: x in 1..608, then y in 1..448, so the target lies on screen.
      const int x = RandomUpTo(kScreenWidth - kTargetSize - 1);
      const int y = RandomUpTo(kScreenHeight - kTargetSize - 1);
      t.x = x + 1.0f;
      t.y = y + 1.0f;
      t.spawn_time = now;
      PlayEffect(p.spawn_sound, p.spawn_sounds);
      ++game.stats.spawned;
      break;
    }
  }
}

void HandleClick(Game& game) {
  PlayScene& p = game.play;
  if (game.buttons & kMouseLeft) {
    p.button_was_down = 1;
    return;
  }
  if (p.button_was_down != 1) return;
  // The release decides the click: every target under the pointer goes.
  p.button_was_down = 0;
  PlayEffect(p.attack_sound, p.attack_sounds);
  const float mx = static_cast<float>(game.mouse_x), my = static_cast<float>(game.mouse_y);
  int hit = 0;
  for (Target& t : p.targets) {
    if (t.active == 1 && t.x <= mx && mx < t.x + kTargetSize && t.y <= my &&
        my < t.y + kTargetSize) {
      t.x = 0.0f;
      t.active = 0;
      t.y = 0.0f;  // spawn_time keeps its value
      ++hit;
    }
  }
  game.stats.hits += hit;
  if (hit == 0) {
    ++p.misses;
    ++game.stats.misses;
  }
}

void PlaySceneFrame(Game& game) {
  PlayScene& p = game.play;
  const int now = game.frame_start;
  if (!p.level_timer_set) {
    p.level_timer = now;
    p.level_timer_set = true;
  }
  if (MsSince(p.level_timer, now) >= kLevelStepMs) {
    ++p.level;
    p.level_timer = now;
    if (p.level > game.stats.level) game.stats.level = p.level;
  }
  if (p.damage >= kMaxDamage) {
    // The round is lost; this frame is still updated and drawn, with the last scratches.
    game.scene_state = kStateRoundOver;
    pxtone_Tune_Stop();
    pxtone_Tune_Release();
  }
  UpdateTargets(game);
  HandleClick(game);

  DrawGraphStretched(0, 0, kScreenWidth, kScreenHeight, p.background_graph, 0);
  for (const Target& t : p.targets) {
    if (t.active != 1) continue;
    const int x = static_cast<int>(t.x), y = static_cast<int>(t.y);
    DrawGraphStretched(x, y, x + kTargetSize, y + kTargetSize, p.target_graph, 1);
  }
  DrawGraphStretched(0, 0, kScreenWidth, kScreenHeight, p.scratch_graphs[p.damage], 1);
  std::snprintf(p.status_line, sizeof p.status_line,
                "damage=%d time=%d level=%d interval=%d miss=%d", p.damage,
                MsSince(p.round_start, now), p.level, SpawnInterval(p.level), p.misses);
  DrawFormattedText(0, 0, game.white, "%s", p.status_line);
  DrawFormattedText(615, 459, game.white, "%d", game.displayed_fps);
  DrawGraphStretched(game.mouse_x - 16, game.mouse_y - 16, game.mouse_x + 16, game.mouse_y + 16,
                     game.cursor_graph, 1);
  PresentScreen();
}

}  // namespace nepi
