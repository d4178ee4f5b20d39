// Mixing 32 voices at 44.1 kHz: each benchmark iteration renders one second of output in the
// 1024-frame steps a device asks for. The CPU time per iteration is the share of one core that
// a second of audio costs (goal: under 2 %, that is under 20 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/sound/mixer.h"
#include "sound_fixtures.h"

namespace {

using namespace temlo;

void MixVoices(benchmark::State& state, int rate) {
  const int voices = static_cast<int>(state.range(0));
  Mixer mixer(44100);
  std::vector<MixerBuffer*> buffers;
  std::vector<int16_t> sine = test::Sine(rate * 2, 2, rate, 440, 1000);
  for (int v = 0; v < voices; ++v) {
    MixerBuffer* b = mixer.CreateBuffer(MakePcm16Format(2, rate), static_cast<int>(sine.size() * 2),
                                        kBufferCapsStatic | kBufferCapsCtrlVolume);
    void *p1, *p2;
    int n1, n2;
    mixer.Lock(b, 0, static_cast<int>(sine.size() * 2), &p1, &n1, &p2, &n2);
    std::memcpy(p1, sine.data(), n1);
    mixer.SetVolume(b, -100 * (v % 10));
    mixer.Play(b, true);
    buffers.push_back(b);
  }
  std::vector<int16_t> out(1024 * 2);
  for (auto _ : state) {
    for (int done = 0; done < 44100; done += 1024) {
      mixer.Render(out.data(), std::min(1024, 44100 - done));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 44100 * voices);
}

// Voices at the device rate, and voices resampled from 22.05 kHz.
void BM_Mix44kVoices(benchmark::State& state) { MixVoices(state, 44100); }
void BM_Mix22kVoices(benchmark::State& state) { MixVoices(state, 22050); }

BENCHMARK(BM_Mix44kVoices)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix22kVoices)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
