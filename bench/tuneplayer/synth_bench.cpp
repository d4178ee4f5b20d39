// Seconds of audio the synthesiser renders per second of CPU time, for each of the game's tunes,
// at the game's rate (44100 Hz, stereo), in the 1024-frame steps the player renders in.
// The counter "x_realtime" is that ratio; the goal is at least 200.
//
//   build/bin/bench_tuneplayer
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tuneplayer/src/synth.h"
#include "tuneplayer/src/tune_parser.h"

namespace {

constexpr int kRate = 44100;

void RenderTune(benchmark::State& state, const char* file) {
  std::ifstream in(std::string(TEMLO_SOURCE_DIR "/game/data/sound/") + file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  tuneplayer::Tune tune;
  std::string error;
  if (!tuneplayer::ParseTune(text.str(), &tune, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  tuneplayer::Synth synth(kRate);
  synth.SetTune(&tune, true);
  synth.Start(0);
  std::vector<float> chunk(1024 * 2);
  // One second of audio per iteration; the tune loops on across iterations.
  for (auto _ : state) {
    for (int done = 0; done < kRate; done += 1024) {
      synth.Render(chunk.data(), std::min(1024, kRate - done));
      benchmark::DoNotOptimize(chunk.data());
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderTitleTune(benchmark::State& state) { RenderTune(state, "open.pttune"); }
void BM_RenderPlayTune(benchmark::State& state) { RenderTune(state, "game.pttune"); }
BENCHMARK(BM_RenderTitleTune)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlayTune)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
