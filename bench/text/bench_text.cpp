// Text drawing per frame: DrawFormattedText of the game's status line with the default font
// ("ＭＳ ゴシック", 20) and a warm glyph cache, in software mode on the headless backend, at the
// game's 16 bits and at 32 bits; and a line of Japanese through an anti-aliased, edged font.
// The engine runs in a temporary folder (its Log.txt goes there).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "temlo/temlo.h"

namespace {

class Engine {
 public:
  explicit Engine(int bits) {
    char dir[] = "/tmp/bench_text_XXXXXX";
    if (mkdtemp(dir)) {
      folder_ = dir;
      if (chdir(dir) != 0) folder_.clear();
    }
    SetPlatformBackend("headless");
    SetWindowCaption("bench_text");
    ChangeWindowMode(1);
    SetScreenMode(640, 480, bits, 60);
    ok_ = InitEngine() == 0 && SetDrawTarget(-2) == 0 &&
          SetDefaultFontFace("ＭＳ ゴシック", -1) == 0 && SetDefaultFontSize(20) == 0;
  }
  ~Engine() {
    EndEngine();
    if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string folder_;
  bool ok_ = false;
};

void StatusLine(benchmark::State& state) {
  Engine engine(static_cast<int>(state.range(0)));
  if (!engine.ok()) return state.SkipWithError("the engine did not start");
  const unsigned white = MakeColor(255, 255, 255);
  int damage = 0, now = 0, level = 0, misses = 0;
  const int interval = 3500;
  // The first call renders the glyphs; the loop draws from the cache.
  DrawFormattedText(0, 0, white, "damage=%d time=%d level=%d interval=%d miss=%d", damage, now,
                    level, interval, misses);
  for (auto _ : state) {
    const int width = DrawFormattedText(0, 0, white, "damage=%d time=%d level=%d interval=%d miss=%d",
                                        damage, now, level, interval, misses);
    benchmark::DoNotOptimize(width);
    now = (now + 17) % 10000;  // the elapsed time changes every frame, with digits already cached
  }
}
BENCHMARK(StatusLine)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void JapaneseEdged(benchmark::State& state) {
  Engine engine(16);
  if (!engine.ok()) return state.SkipWithError("the engine did not start");
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 3, -1, 1, 0);
  const char* line = "日本語のテキストを縁付きで描きます";
  const unsigned yellow = MakeColor(255, 255, 0), red = MakeColor(255, 0, 0);
  DrawStringToHandle(0, 40, line, yellow, font, red, 0);
  for (auto _ : state) benchmark::DoNotOptimize(DrawStringToHandle(0, 40, line, yellow, font, red, 0));
}
BENCHMARK(JapaneseEdged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
