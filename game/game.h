// "Let's NEPI!": the game's state, its frame loop and its two scenes.
//
// The program is one frame loop over a small scene machine: the title scene shows the logo and
// waits for the left button; the play scene is a round in which targets pop up at an interval
// that shortens every ten seconds, and ten missed targets end it. The loop and the scenes share
// one record of game-wide values (Game below), made afresh for every run.
//
// Beyond the plain program, RunGame serves players, testers and demos (see Options): a headless
// run on a virtual clock, a built-in demo player, recording a run and replaying it exactly, a
// time limit, and screenshots at every scene change. Tests and benchmarks watch a run frame by
// frame through a FrameObserver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nepi {

//-------------------------------------------------------------------------------------------------
// Run options and results
//-------------------------------------------------------------------------------------------------

struct Options {
  bool headless = false;       // headless backend, software rendering, virtual clock
  bool software = false;       // software rendering in the window (hardware is the default)
  bool demo = false;           // the built-in player plays instead of the mouse
  std::string record_path;     // record this run here, frame by frame (input_recording.h)
  std::string replay_path;     // replay such a recording, or a headless input timeline (headless)
  int seconds = -1;            // end as if Escape were pressed after this much game time; -1: never
  std::string screenshot_dir;  // save the presented frame at every scene change and at the end
};

// Counters of a whole run, printed as the summary line at exit.
struct Stats {
  int rounds = 0;   // play scenes started
  int spawned = 0;  // targets that appeared
  int hits = 0;     // targets removed by a click
  int misses = 0;   // releases that hit nothing
  int expired = 0;  // targets that vanished by themselves
  int damage = 0;   // damage taken, over all rounds
  int level = 0;    // highest level reached in any round
  int frames = 0;   // passes through the frame loop
};

// "rounds=R spawned=S hits=H misses=M expired=E damage=D level=L frames=F".
std::string FormatSummary(const Stats& stats);

// Reads the command line. 0 with the options filled; 1 when help was asked for (the usage text
// in *message); -1 for a bad command line (what is wrong in *message).
int ParseOptions(int argc, char** argv, Options* options, std::string* message);
extern const char kUsage[];

//-------------------------------------------------------------------------------------------------
// Game-wide values
//-------------------------------------------------------------------------------------------------

// Milliseconds from `then` to `now`, two readings of the millisecond clock, which counts in 31 bits
// and wraps to 0 after 2^31 ms (about 24.9 days of the machine's uptime): the difference modulo
// 2^31, so that it stays right across the wrap. Every game time is compared through it.
constexpr int MsSince(int then, int now) {
  return static_cast<int>((static_cast<uint32_t>(now) - static_cast<uint32_t>(then)) & 0x7FFFFFFFu);
}

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kTargetSlots = 100;
constexpr int kTargetSize = 32;
constexpr int kMaxDamage = 10;
constexpr int kScratchStages = kMaxDamage + 1;

// Scene states of the scene machine.
constexpr int kStateTitleStart = 0;
constexpr int kStateTitle = 1;
constexpr int kStatePlayStart = 10;
constexpr int kStatePlay = 11;
constexpr int kStateRoundOver = 20;
constexpr int kStateRoundOverToo = 21;  // treated like kStateRoundOver

// The spawn interval (ms) at a level: 3500 at level 0 down to 425 at level 9; every level above
// keeps 425.
int SpawnInterval(int level);

struct Target {
  int active = 0;      // 1 while shown
  float x = 0, y = 0;  // top-left corner
  int spawn_time = 0;  // frame start at which it appeared
};

// Title scene values. The graphs and the sound are loaded by the first start and reused by the
// later ones, so that returning to the title again and again takes no new handles.
struct TitleScene {
  int logo_graph = -1;
  int prompt_graph = -1;
  int prompt_sound = -1;
  int title_start = 0;          // frame start of the frame in which the scene started
  int prompt_sound_played = 0;  // 1 once the prompt's sound was started
};

// Play scene values. Round values are set by every start; the graphs and sounds are loaded once
// and reused by later rounds, like the title's.
struct PlayScene {
  int round_start = 0;
  int damage = 0;           // 0..10
  int button_was_down = 0;  // 1 while the left button is seen held
  int level = 0;            // +1 every 10 s of the level timer, without upper bound
  int misses = 0;
  Target targets[kTargetSlots];

  int target_graph = -1;
  int background_graph = -1;
  int scratch_graphs[kScratchStages] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int spawn_sound = -1;
  int damage_sound = -1;
  int attack_sound = -1;

  // Kept for the whole run, not reset by a new round.
  bool level_timer_set = false;
  int level_timer = 0;  // frame start of the last level step
  bool spawn_timer_set = false;
  int spawn_timer = 0;  // frame start of the last spawn

  // The status line as drawn in the last frame, and how often each effect was started (the
  // attack sound once per release, whatever it hit).
  char status_line[128] = "";
  int attack_sounds = 0;
  int damage_sounds = 0;
  int spawn_sounds = 0;
};

class DemoPlayer;
class InputRecorder;

struct Game {
  int scene_state = kStateTitleStart;
  int frame_start = 0;  // GetMillisecondCount() at the start of the frame: the scenes' "now"
  char keys[256] = {};  // keyboard snapshot of the frame, 1 = held
  int mouse_x = 0, mouse_y = 0;
  int buttons = 0;      // held mouse buttons of the frame (read once, at its start)
  unsigned white = 0, black = 0;
  int cursor_graph = -1;

  // Frames-per-second counter.
  int fps_initialised = 0;
  int fps_window_start = 0;
  int fps_frame_count = 0;
  int fps_value = 0;
  int displayed_fps = 0;

  TitleScene title;
  PlayScene play;
  Stats stats;

  std::unique_ptr<DemoPlayer> demo;  // set with --demo: it holds the mouse instead of the player

  Game();
  ~Game();
};

// The scenes. A start is called by the loop in state 0 / 10 and sets the running state; the
// frame is called in the same frame and in every later one while the scene runs.
void TitleSceneStart(Game& game);
void TitleSceneFrame(Game& game);
void PlaySceneStart(Game& game);
void PlaySceneFrame(Game& game);
// Steps of PlaySceneFrame: expiry and spawning; the click decided on the button's release.
void UpdateTargets(Game& game);
void HandleClick(Game& game);

// Loads a graph / a sound unless `handle` still names a live one (a missing file is logged by
// the engine and leaves -1, and the game goes on without it).
void EnsureGraph(int& handle, const char* path);
void EnsureSound(int& handle, const char* path);
// Loads a tune through the engine's file layer (so that it is found in a folder or in an
// archive standing in for it), sets its volume and starts it.
void StartTune(const char* path);

//-------------------------------------------------------------------------------------------------
// The run
//-------------------------------------------------------------------------------------------------

// Called after the scene work of every frame (before the pacing). Returning false ends the loop
// as Escape does. Tests may also arrange the game's state here (place a target, say).
using FrameObserver = std::function<bool(Game&)>;

// Runs the whole program with the options: start-up, the frame loop, shutdown. 0, or -1 when
// the engine did not start or an option could not be honoured (its reason is logged to standard
// error). The run's counters go to *stats when it is given.
int RunGame(const Options& options, Stats* stats = nullptr, const FrameObserver& observer = {});

}  // namespace nepi
