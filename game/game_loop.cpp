// The entry of the game: engine set-up, the frame loop with its pacing and frames-per-second
// count, the scene machine, and the run options (headless, demo, recording and replay, time
// limit, screenshots).
#include <temlo/temlo.h>
#include <tuneplayer/tuneplayer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "demo_player.h"
#include "game.h"
#include "input_recording.h"

namespace nepi {

Game::Game() = default;
Game::~Game() = default;

namespace {

constexpr int kMinFrameMs = 17;  // a frame lasts at least this long on the millisecond clock
constexpr int kFpsWindowMs = 1000;
// A replay lets the engine's clock catch up with the recorded one by at most this much a frame,
// so that a long pause in the session (or a mangled time in the file) costs no long wait.
constexpr int kMaxCatchUpMs = 1000;

// Sets an environment variable for the length of a run and puts the old value back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Saves the back screen as DIR/<frame>-<what>.png; the frame number keeps the files in order.
void Screenshot(const Options& o, const Game& game, const char* what) {
  if (o.screenshot_dir.empty()) return;
  char name[64];
  std::snprintf(name, sizeof name, "/%06d-%s.png", game.stats.frames, what);
  const std::string path = o.screenshot_dir + name;
  if (SaveScreenToPng(path.c_str()) != 0) {
    std::fprintf(stderr, "nepi: cannot save the screenshot %s\n", path.c_str());
  }
}

void RunScene(Game& game) {
  switch (game.scene_state) {
    case kStateTitleStart:
      TitleSceneStart(game);
      TitleSceneFrame(game);
      break;
    case kStateTitle:
      TitleSceneFrame(game);
      break;
    case kStatePlayStart:
      PlaySceneStart(game);
      PlaySceneFrame(game);
      break;
    case kStatePlay:
      PlaySceneFrame(game);
      break;
    case kStateRoundOver:
    case kStateRoundOverToo:
      game.scene_state = kStateTitleStart;  // nothing is drawn or presented this frame
      break;
    default:
      break;
  }
}

void CountFrame(Game& game) {
  if (game.fps_initialised == 0) {
    game.fps_initialised = 1;
    game.fps_window_start = game.frame_start;
  }
  ++game.fps_frame_count;
  if (MsSince(game.fps_window_start, game.frame_start) >= kFpsWindowMs) {
    game.fps_window_start = game.frame_start;
    game.fps_value = game.fps_frame_count;
    game.fps_frame_count = 0;
  }
  game.displayed_fps = game.fps_value;
}

}  // namespace

int RunGame(const Options& o, Stats* stats_out, const FrameObserver& observer) {
  auto game_holder = std::make_unique<Game>();
  Game& game = *game_holder;

  // Options that must be settled before the engine starts.
  std::optional<uint32_t> replay_seed;
  std::optional<ScopedEnv> timeline;
  RecordingPlayer player;
  bool frame_replay = false;  // the recording gives every frame's time and input
  if (!o.replay_path.empty()) {
    RecordingHead head;
    if (!ReadRecordingHead(o.replay_path, &head)) {
      std::fprintf(stderr, "nepi: cannot read the replay %s\n", o.replay_path.c_str());
      return -1;
    }
    replay_seed = head.seed;
    frame_replay = head.frame_by_frame;
    if (frame_replay) {
      if (!player.Open(o.replay_path)) return -1;
      timeline.emplace("TEMLO_HEADLESS_INPUT", "");  // the input comes from the recording alone
    } else {
      // A timeline of the headless backend, played on its clock with frames of its own pace.
      if (head.earlier_recording) {
        std::fprintf(stderr,
                     "nepi: %s is a recording of an earlier version, without frame times: it is "
                     "replayed on a steady clock and may not end as its session did\n",
                     o.replay_path.c_str());
      }
      timeline.emplace("TEMLO_HEADLESS_INPUT", o.replay_path);
    }
  }
  if (o.headless || !o.replay_path.empty()) {
    SetPlatformBackend("headless");
    SetUseHardware(0);
  }
  if (o.software) SetUseHardware(0);
  if (!o.screenshot_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(o.screenshot_dir, error);
    if (error) {
      std::fprintf(stderr, "nepi: cannot create the screenshot folder %s: %s\n",
                   o.screenshot_dir.c_str(), error.message().c_str());
      return -1;
    }
  }
  InputRecorder recorder;
  const bool recording = !o.record_path.empty();
  if (recording && !recorder.Open(o.record_path)) return -1;
  if (o.demo) game.demo = std::make_unique<DemoPlayer>();

  SetWindowCaption("Let's NEPI!");
  ChangeWindowMode(1);
  SetScreenMode(kScreenWidth, kScreenHeight, 16, 60);
  // Times in a recording count from here, just before engine start-up.
  const int clock_zero = GetMillisecondCount();
  if (InitEngine() == -1) return -1;
  if (recording) {
    // The recording carries the seed, so that its replay places the targets as this run did.
    const uint32_t seed = static_cast<uint32_t>(GetMillisecondCount());
    SetRandomSeed(seed);
    recorder.Begin(seed);
  } else if (replay_seed) {
    SetRandomSeed(*replay_seed);
  }
  SetDrawTarget(-2);
  SetTransparentColor(0, 128, 128);
  SetDefaultFontFace("ＭＳ ゴシック", -1);
  SetDefaultFontSize(20);
  pxtone_Ready(GetMainWindow(), 2, 44100, 16, 0.1f, 1, 0);
  game.white = MakeColor(255, 255, 255);
  game.black = MakeColor(0, 0, 0);
  game.cursor_graph = LoadGraphFile("graphic/mouse.png", 0);
  game.scene_state = kStateTitleStart;

  int first_frame = 0;
  bool window_closed = true;
  while (PumpMessages() == 0) {
    if (frame_replay) {
      // The recorded frame: its time and the input the session read in it.
      RecordedFrame f;
      if (!player.Next(&f)) {
        window_closed = false;
        break;  // where the session ended
      }
      game.frame_start = static_cast<int>((static_cast<uint32_t>(clock_zero) + f.ms) & 0x7FFFFFFFu);
      std::memcpy(game.keys, f.keys, sizeof game.keys);
      game.mouse_x = f.x;
      game.mouse_y = f.y;
      game.buttons = f.buttons;
      // The engine's clock follows the recorded one (on the real clock a replay keeps the
      // session's pace).
      const int behind = f.ms - MsSince(clock_zero, GetMillisecondCount());
      if (behind > 0) SleepMilliseconds(std::min(behind, kMaxCatchUpMs));
    } else {
      game.frame_start = GetMillisecondCount();
      GetKeyboardSnapshot(game.keys);
      GetMousePosition(&game.mouse_x, &game.mouse_y);
      game.buttons = GetMouseButtons();
      if (game.demo) {
        game.demo->Think(game);
        game.mouse_x = game.demo->x();
        game.mouse_y = game.demo->y();
        game.buttons = game.demo->buttons();
      }
    }
    if (recording) {
      recorder.NoteFrame(MsSince(clock_zero, game.frame_start), game.mouse_x, game.mouse_y,
                         game.buttons, game.keys);
    }
    if (game.stats.frames == 0) first_frame = game.frame_start;
    ++game.stats.frames;

    const int state_before = game.scene_state;
    RunScene(game);
    if (state_before == kStateTitleStart) Screenshot(o, game, "title");
    if (state_before == kStatePlayStart) Screenshot(o, game, "play");
    if (game.scene_state == kStateRoundOver && state_before == kStatePlay) {
      Screenshot(o, game, "round-over");
    }

    const bool keep_going = observer ? observer(game) : true;
    const bool time_up =
        o.seconds >= 0 && MsSince(first_frame, game.frame_start) >= o.seconds * 1000;
    if (game.keys[kKeyEscape] == 1 || time_up || !keep_going) {
      window_closed = false;
      break;  // at once: this frame is neither paced nor counted
    }
    if (!frame_replay) {
      while (MsSince(game.frame_start, GetMillisecondCount()) < kMinFrameMs) {
        SleepMilliseconds(1);
      }
    }
    CountFrame(game);
  }
  if (recording) {
    const int end_ms = MsSince(clock_zero, GetMillisecondCount());
    if (window_closed) {
      recorder.NoteClose(end_ms);
    } else {
      recorder.NoteEnd(end_ms);
    }
  }
  Screenshot(o, game, "end");

  pxtone_Tune_Release();
  pxtone_Release();
  EndEngine();
  if (recording && !recorder.Close()) {
    std::fprintf(stderr, "nepi: the recording %s could not be written completely\n",
                 o.record_path.c_str());
  }
  if (stats_out) *stats_out = game.stats;
  return 0;
}

}  // namespace nepi
