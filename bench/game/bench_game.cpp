// bench_game: the game's two speed goals.
//
// PlaySceneFrame: the CPU one play frame costs in software mode (goal: under 2 ms), on a busy
// screen: twelve targets, six scratches, the status line, the pointer, and the presentation.
// With the headless backend the presentation is the capture of the frame for tests; with the SDL
// backend (offscreen video driver) it is the copy into the window surface.
//
// StartupToFirstFrame: wall time from the start of the program's run (before InitEngine) to the
// first presented frame, on the SDL backend with its offscreen video driver (goal: under
// 400 ms).
//
// Both run in a fresh folder that links the game's data from the source tree.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game.h"
#include "temlo/temlo.h"

namespace {

namespace fs = std::filesystem;

// Seconds on the monotonic clock (<chrono> does not compile with the engine's Windows-932
// literals: it holds a micro sign).
double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// A temporary folder holding links to the game's data, current while it lives.
class DataFolder {
 public:
  DataFolder() {
    char pattern[] = "/tmp/bench_game.XXXXXX";
    path_ = mkdtemp(pattern);
    for (const char* folder : {"graphic", "sound"}) {
      fs::create_directory_symlink(fs::path(NEPI_DATA_DIR) / folder, path_ / folder);
    }
    previous_ = fs::current_path();
    fs::current_path(path_);
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);  // the game's double-start lock
  }
  ~DataFolder() {
    fs::current_path(previous_);
    std::error_code error;
    fs::remove_all(path_, error);
  }

 private:
  fs::path path_, previous_;
};

void PlaySceneFrame(benchmark::State& state, const char* backend) {
  DataFolder data;
  SetPlatformBackend(backend);
  SetUseHardware(0);
  SetWindowCaption("Let's NEPI!");
  ChangeWindowMode(1);
  SetScreenMode(nepi::kScreenWidth, nepi::kScreenHeight, 16, 60);
  if (InitEngine() != 0) {
    state.SkipWithError("the engine did not start");
    return;
  }
  SetDrawTarget(-2);
  SetTransparentColor(0, 128, 128);
  SetDefaultFontFace("ＭＳ ゴシック", -1);
  SetDefaultFontSize(20);
  {
    auto game = std::make_unique<nepi::Game>();
    game->white = MakeColor(255, 255, 255);
    game->black = MakeColor(0, 0, 0);
    game->cursor_graph = LoadGraphFile("graphic/mouse.png", 0);
    game->frame_start = GetMillisecondCount();
    nepi::PlaySceneStart(*game);
    nepi::PlayScene& p = game->play;
    p.damage = 6;
    p.level = 5;
    game->mouse_x = 300;
    game->mouse_y = 200;
    game->displayed_fps = 59;
    for (int i = 0; i < 12; ++i) {
      p.targets[i] = nepi::Target{1, 40.0f + 47 * i, 30.0f + 33 * i, 0};
    }
    for (auto _ : state) {
      // Time moves on, but nothing expires, spawns or levels up: every frame is alike.
      game->frame_start += 17;
      for (int i = 0; i < 12; ++i) p.targets[i].spawn_time = game->frame_start;
      p.spawn_timer = p.level_timer = game->frame_start;
      nepi::PlaySceneFrame(*game);
    }
  }
  EndEngine();
}
BENCHMARK_CAPTURE(PlaySceneFrame, headless, "headless")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlaySceneFrame, sdl_offscreen, "sdl")->Unit(benchmark::kMillisecond);

void StartupToFirstFrame(benchmark::State& state) {
  DataFolder data;
  // The program as a player starts it: the window backend, hardware rendering allowed.
  SetPlatformBackend("sdl");
  SetUseHardware(1);
  for (auto _ : state) {
    const double start = Now();
    double seconds = -1;
    nepi::Options options;
    const int result = nepi::RunGame(options, nullptr, [&](nepi::Game&) {
      seconds = Now() - start;
      return false;  // the first frame was presented: end the run
    });
    if (result != 0 || seconds < 0) {
      state.SkipWithError("the game did not start");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(StartupToFirstFrame)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The SDL backend without a display: the offscreen video driver, a silent audio device.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  unsetenv("TEMLO_PLATFORM");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
