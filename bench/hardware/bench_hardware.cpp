// Alpha-blended sprites per frame: DrawGraphAt on the engine's OpenGL device against SDL_RenderCopy
// on SDL2's OpenGL renderer with batching on, 1,000 and 10,000 sprites of 32 x 32 and of 2 x 2,
// each frame presented and finished (glFinish: the rasteriser works behind the program's back, so
// without it a frame's cost would be left out of its time). Both run in this process on SDL's video driver of the environment
// (offscreen: OpenGL through EGL on Mesa llvmpipe). Counters "sprites/s" and "cpu_ms/frame": the
// processor time of the whole process per frame, the rasteriser's threads included, which a
// machine busy with other work inflates far less than the real time.
//
//   SDL_VIDEODRIVER=offscreen build/bin/bench_hardware
#include <SDL.h>
#include <epoxy/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <vector>

#include "engine/graphics/render_device.h"
#include "engine/image/color_format.h"
#include "engine/graphics/graph.h"
#include "temlo/temlo.h"

namespace {

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void SetCounters(benchmark::State& state, int count, double cpu_ms) {
  const double frames = static_cast<double>(state.iterations());
  state.counters["sprites/s"] = benchmark::Counter(frames * count, benchmark::Counter::kIsRate);
  state.counters["cpu_ms/frame"] = frames > 0 ? cpu_ms / frames : 0.0;
}

constexpr int kWidth = 640, kHeight = 480;

// Sprite positions, the same for both renderers.
std::vector<SDL_Point> Positions(int count, int size) {
  std::vector<SDL_Point> p(static_cast<size_t>(count));
  uint32_t s = 12345;
  for (auto& q : p) {
    s = s * 1664525u + 1013904223u;
    q.x = static_cast<int>(s >> 8) % (kWidth - size);
    s = s * 1664525u + 1013904223u;
    q.y = static_cast<int>(s >> 8) % (kHeight - size);
  }
  return p;
}

// ARGB pixels of a soft disc.
std::vector<uint32_t> SpritePixels(int size) {
  std::vector<uint32_t> px(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int a = 64 + (x * 191) / std::max(1, size - 1);
      px[static_cast<size_t>(y) * size + x] = static_cast<uint32_t>(a) << 24 | 0xE08040u;
    }
  return px;
}

void EngineSprites(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
  SetPlatformBackend("sdl");
  SetUseHardware(1);
  ChangeWindowMode(1);
  SetScreenMode(kWidth, kHeight, 32, 0);
  SetVSyncWait(0);
  if (InitEngine() != 0 || !temlo::g_render_device || !temlo::g_render_device->hardware) {
    state.SkipWithError("no hardware device");
    return;
  }
  SetDrawTarget(-2);
  temlo::StandardImage image{};
  temlo::CreateARGB8Image(size, size, &image);
  const std::vector<uint32_t> px = SpritePixels(size);
  for (int y = 0; y < size; ++y)
    std::memcpy(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch, &px[static_cast<size_t>(y) * size], size * 4u);
  const int graph = temlo::BuildGraphFromImage(&image, nullptr);
  temlo::ReleaseStandardImage(&image);
  const std::vector<SDL_Point> pos = Positions(count, size);
  const double cpu_start = ProcessCpuMs();
  for (auto _ : state) {
    ClearTarget();
    for (const SDL_Point& p : pos) DrawGraphAt(p.x, p.y, graph, 1);
    PresentScreen();
    glFinish();
  }
  SetCounters(state, count, ProcessCpuMs() - cpu_start);
  EndEngine();
}

void SdlSprites(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");  // forcing a driver turns batching off otherwise
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no video");
    return;
  }
  SDL_GL_ResetAttributes();
  SDL_Window* window = SDL_CreateWindow("sdl", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
  if (!renderer) {
    state.SkipWithError("no SDL renderer");
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, size, size);
  const std::vector<uint32_t> px = SpritePixels(size);
  SDL_UpdateTexture(texture, nullptr, px.data(), size * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  const std::vector<SDL_Point> pos = Positions(count, size);
  const double cpu_start = ProcessCpuMs();
  for (auto _ : state) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    for (const SDL_Point& p : pos) {
      const SDL_Rect dst{p.x, p.y, size, size};
      SDL_RenderCopy(renderer, texture, nullptr, &dst);
    }
    SDL_RenderPresent(renderer);
    glFinish();
  }
  SetCounters(state, count, ProcessCpuMs() - cpu_start);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  state.SetLabel(info.name);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int size : {32, 2})
    for (int count : {1000, 10000}) b->Args({count, size});
  // An empty frame: what clearing and presenting cost by themselves.
  b->Args({0, 2});
  b->ArgNames({"sprites", "size"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(SdlSprites)->Apply(Cases);
BENCHMARK(EngineSprites)->Apply(Cases);

}  // namespace

BENCHMARK_MAIN();
