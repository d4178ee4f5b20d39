// The play scene's drawing per frame through the public drawing operations, in software mode on
// the headless backend, at 16 and 32 bits: a full-screen black rectangle, a 640x480 background,
// 20 targets of 32x32 with transparency, a full-screen scratch overlay with transparency and a
// 32x32 cursor. The goal is well under 2 ms per frame on one core (a frame lasts 17 ms). The
// parts are measured on their own as well. Times are per frame (or per part) in microseconds.
//
// The pictures are made in memory: the background a color gradient; a target and the cursor a
// disc of radius 15 on the transparent color (0, 128, 128); the overlay that color with a few
// scratches across it (about 4 % of its pixels are drawn), as the damage overlays of the game.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/graphics/graph.h"
#include "engine/graphics/render_device.h"
#include "engine/image/color_format.h"
#include "temlo/temlo.h"

namespace {

using namespace temlo;

constexpr uint32_t kTransparent = 0x008080;

// A 24-bit image whose pixels `color` gives (0xRRGGBB).
template <typename Color>
int GraphFrom(int w, int h, Color color) {
  StandardImage image{};
  ColorFormat format{};
  MakeRGB24Format(&format);
  if (CreateStandardImage(w, h, &format, &image) != 0) return -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = color(x, y);
      unsigned char* p = image.pixels + y * image.pitch + x * 3;
      p[0] = static_cast<unsigned char>(c);
      p[1] = static_cast<unsigned char>(c >> 8);
      p[2] = static_cast<unsigned char>(c >> 16);
    }
  const int graph = BuildGraphFromImage(&image, nullptr);
  ReleaseStandardImage(&image);
  return graph;
}

uint32_t Disc(int x, int y) {
  const double dx = x - 15.5, dy = y - 15.5;
  return dx * dx + dy * dy <= 15.0 * 15.0 ? static_cast<uint32_t>(x * 8 << 16 | y * 8 << 8 | 200) : kTransparent;
}

uint32_t Scratches(int x, int y) {
  // Five bands three pixels wide, slanting across the screen.
  for (int k = 0; k < 5; ++k) {
    const int d = (y - (x * (k + 1)) / 4 - 60 * k) % 480;
    if (d >= 0 && d < 3) return 0xE0E0E0;
  }
  return kTransparent;
}

struct Scene {
  int bits = 0;
  int background = -1, target = -1, overlay = -1, cursor = -1;
  int xs[20], ys[20];
};
Scene g_scene;

char g_folder[] = "/tmp/bench_graphics_XXXXXX";  // where the engine's log goes meanwhile

// Starts the engine (again) at the depth of the benchmark, in a folder of its own for the log.
bool Prepare(int bits) {
  if (g_scene.bits == bits) return true;
  static bool moved = false;
  if (!moved) {
    if (!mkdtemp(g_folder) || chdir(g_folder) != 0) return false;
    moved = true;
  }
  EndEngine();
  SetPlatformBackend("headless");
  ChangeWindowMode(1);
  SetScreenMode(640, 480, bits, 0);
  if (InitEngine() != 0) return false;
  SetDrawTarget(-2);
  SetTransparentColor(0, 128, 128);
  Scene& s = g_scene;
  s.background = GraphFrom(640, 480, [](int x, int y) { return static_cast<uint32_t>((x & 255) << 16 | (y & 255) << 8 | ((x + y) & 255)); });
  s.target = GraphFrom(32, 32, Disc);
  s.cursor = GraphFrom(32, 32, Disc);
  s.overlay = GraphFrom(640, 480, Scratches);
  for (int i = 0; i < 20; ++i) {
    s.xs[i] = (i * 151) % 600;
    s.ys[i] = (i * 97) % 440;
  }
  s.bits = bits;
  return s.background != -1 && s.target != -1 && s.cursor != -1 && s.overlay != -1;
}

void DrawTargets() {
  for (int i = 0; i < 20; ++i)
    DrawGraphStretched(g_scene.xs[i], g_scene.ys[i], g_scene.xs[i] + 32, g_scene.ys[i] + 32, g_scene.target, 1);
}

void DrawFrame(unsigned black) {
  DrawRectangle(0, 0, 640, 480, black, 1);
  DrawGraphStretched(0, 0, 640, 480, g_scene.background, 0);
  DrawTargets();
  DrawGraphStretched(0, 0, 640, 480, g_scene.overlay, 1);
  DrawGraphStretched(300, 220, 332, 252, g_scene.cursor, 1);
}

// One frame drawn for real: a target's centre shows its disc, a pixel beside the targets shows
// the background and a scratch the overlay's color.
bool FrameLooksRight(unsigned black) {
  DrawFrame(black);
  const MEMIMG* screen = SoftwareScreen();
  auto px = [screen](int x, int y) {
    const uint8_t* row = screen->pixels + y * screen->storage->pitch;
    if (screen->storage->format_type == kMemImg16) return MakeColor(0, 0, 0) | reinterpret_cast<const uint16_t*>(row)[x];
    return reinterpret_cast<const uint32_t*>(row)[x] | 0xFF000000u;
  };
  const Scene& s = g_scene;
  return screen && px(s.xs[1] + 16, s.ys[1] + 16) == MakeColor(128, 128, 200) &&
         px(639, 1) == MakeColor(127, 1, 128) && px(0, 0) == MakeColor(0xE0, 0xE0, 0xE0);
}

template <typename Body>
void Run(benchmark::State& state, Body body) {
  const unsigned black = Prepare(static_cast<int>(state.range(0))) ? MakeColor(0, 0, 0) : 1;
  if (black == 1 || !FrameLooksRight(black)) {
    state.SkipWithError("the play scene is not drawn as it should be");
    return;
  }
  for (auto _ : state) {
    body(black);
    benchmark::ClobberMemory();
  }
}

void BM_PlayFrame(benchmark::State& state) { Run(state, DrawFrame); }
void BM_Rectangle(benchmark::State& state) {
  Run(state, [](unsigned black) { DrawRectangle(0, 0, 640, 480, black, 1); });
}
void BM_Background(benchmark::State& state) {
  Run(state, [](unsigned) { DrawGraphStretched(0, 0, 640, 480, g_scene.background, 0); });
}
void BM_Targets(benchmark::State& state) {
  Run(state, [](unsigned) { DrawTargets(); });
}
void BM_Overlay(benchmark::State& state) {
  Run(state, [](unsigned) { DrawGraphStretched(0, 0, 640, 480, g_scene.overlay, 1); });
}

BENCHMARK(BM_PlayFrame)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rectangle)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Background)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Targets)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Overlay)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndEngine();
  if (g_scene.bits != 0) {
    std::remove((std::string(g_folder) + "/Log.txt").c_str());
    rmdir(g_folder);
  }
  return 0;
}
