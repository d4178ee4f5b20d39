// The synthesiser, rendered offline: determinism, pitch, band-limiting, clicks, looping, stopping.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tuneplayer/src/synth.h"
#include "tuneplayer/src/tune_parser.h"

namespace tuneplayer {
namespace {

constexpr int kRate = 44100;

Tune Parse(const std::string& text) {
  Tune tune;
  std::string error;
  EXPECT_TRUE(ParseTune(text, &tune, &error)) << error;
  return tune;
}

// Renders `frames` stereo frames, asking the synthesiser for `chunk` frames at a time.
std::vector<float> Render(Synth& synth, int64_t frames, int chunk = 4096) {
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  for (int64_t done = 0; done < frames; done += chunk) {
    const int n = static_cast<int>(std::min<int64_t>(chunk, frames - done));
    synth.Render(out.data() + done * 2, n);
  }
  return out;
}

// A synthesiser playing `tune` from its start.
Synth Started(const Tune& tune) {
  Synth synth(kRate);
  synth.SetTune(&tune, true);
  synth.Start(0);
  return synth;
}

std::vector<float> RenderTune(const Tune& tune, int64_t frames, int chunk = 4096) {
  Synth synth = Started(tune);
  return Render(synth, frames, chunk);
}

std::vector<float> Left(const std::vector<float>& stereo, size_t from, size_t count) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = stereo[2 * (from + i)];
  return out;
}

// Amplitude of the component at `hz` (Hann window).
double Amplitude(const std::vector<float>& x, double hz) {
  std::complex<double> sum = 0;
  const double n = static_cast<double>(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
    sum += x[i] * w * std::polar(1.0, -2 * M_PI * hz * i / kRate);
  }
  return 2 * std::abs(sum) / (n / 2);
}

// The largest change between two neighbouring samples in [from, to) of the left channel.
float LargestStep(const std::vector<float>& stereo, size_t from, size_t to) {
  float largest = 0;
  for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
    largest = std::max(largest, std::fabs(stereo[2 * i] - stereo[2 * (i - 1)]));
  }
  return largest;
}

const char* kAllWaves =
    "pttune 1\ntempo 150\n"
    "instrument sq square duty=0.3 vibrato=20 vibrato_delay=50 pan=-0.5\n"
    "instrument tr triangle sweep=-12 sweep_time=30\n"
    "instrument sw saw release=300\n"
    "instrument si sine\n"
    "instrument no noise decay=30 sustain=0\n"
    "channel a sq\n o5 l16 [c e g > c <]4\nend\n"
    "channel b tr\n o3 l4 c g c g\nend\n"
    "channel c sw\n o4 l8 q50 [e g]4\nend\n"
    "channel d si\n o4 c1\nend\n"
    "channel e no\n o7 l8 [c]8\nend\n";

TEST(Synth, RenderingIsDeterministicHoweverItIsSplit) {
  const Tune tune = Parse(kAllWaves);
  const int64_t frames = kRate * 3;
  const std::vector<float> a = RenderTune(tune, frames);
  double energy = 0;
  for (float v : a) energy += v * v;
  EXPECT_GT(energy, 100.0);
  for (int chunk : {4096, 1, 37, 1000}) {
    const std::vector<float> b = RenderTune(tune, frames, chunk);
    ASSERT_EQ(a, b) << "chunk " << chunk;
  }
}

TEST(Synth, EveryWavePlaysTheNotesPitch) {
  for (const char* wave : {"square", "triangle", "saw", "sine", "square duty=0.2"}) {
    const Tune tune = Parse(std::string("pttune 1\ninstrument i ") + wave +
                            " sustain=1\nchannel m i\n o4 a1\nend\n");
    const std::vector<float> out = RenderTune(tune, kRate);
    // Half a second of the held note: 220 cycles of 440 Hz, two zero crossings each.
    const std::vector<float> held = Left(out, kRate / 4, kRate / 2);
    int crossings = 0;
    for (size_t i = 1; i < held.size(); ++i) crossings += (held[i - 1] < 0) != (held[i] < 0);
    EXPECT_NEAR(crossings, 440, 2) << wave;
    EXPECT_GT(Amplitude(held, 440), 0.2) << wave;
  }
}

// A high square and saw note: the harmonics above half the rate fold back into the audible
// range. A naive wave has them there at 1/k of the fundamental (-22 to -30 dB for the ones that
// land below 10 kHz here); band-limited edges must keep them under -40 dB.
TEST(Synth, SquareAndSawAreBandLimited) {
  const double f0 = 440.0 * std::pow(2.0, (100 - 69) / 12.0);  // key 100, 2637 Hz
  for (const char* wave : {"square", "saw"}) {
    const Tune tune = Parse(std::string("pttune 1\ninstrument i ") + wave +
                            " sustain=1 volume=1\nchannel m i\n o7 e1\nend\n");
    const std::vector<float> held = Left(RenderTune(tune, kRate), kRate / 4, 16384);
    const double fundamental = Amplitude(held, f0);
    double worst = 0;
    for (int k = 9; k <= 31; ++k) {
      if (std::string(wave) == "square" && k % 2 == 0) continue;
      const double folded = kRate - std::fmod(k * f0, kRate);
      const double alias = std::fabs(folded > kRate / 2.0 ? kRate - folded : folded);
      if (alias < 10000) worst = std::max(worst, Amplitude(held, alias) / fundamental);
    }
    EXPECT_LT(worst, 0.01) << wave << ": " << 20 * std::log10(worst) << " dB";
  }
}

// A low square wave starts at full height and ends mid-cycle; the envelope must still ramp, even
// when the instrument asks for no attack and no release.
TEST(Synth, NotesStartAndEndWithoutClicks) {
  const Tune tune = Parse(
      "pttune 1\ninstrument i square duty=0.25 attack=0 decay=0 sustain=1 release=0 volume=1\n"
      "channel m i\n o1 g4 r4\nend\n");
  const std::vector<float> out = RenderTune(tune, kRate);
  const size_t end = static_cast<size_t>(TickToSample(tune, 480, kRate));
  EXPECT_GT(std::fabs(out[2 * 200]), 0.9f);  // it does sound at full level
  EXPECT_LT(LargestStep(out, 0, 200), 0.05f);
  EXPECT_LT(LargestStep(out, end - 40, end + 400), 0.1f);
  EXPECT_EQ(out[2 * (end + 400)], 0.0f);
}

// With a loop point at bar 2, what follows the end is what followed the loop point the first
// time (the ringing of the notes before differs only in the first moments).
TEST(Synth, LoopsFromTheLoopPoint) {
  const Tune tune = Parse(
      "pttune 1\ntempo 120\nloop 2\n"
      "instrument i saw release=20\ninstrument j triangle release=20\n"
      "channel m i\n o5 l4 c d e f | g a b > c | < c e g e |\nend\n"
      "channel b j\n o3 l2 c g | a e | f g |\nend\n");
  Synth synth = Started(tune);
  const int64_t length = synth.length_samples();
  const int64_t loop = synth.loop_sample();
  ASSERT_EQ(loop, kRate * 2);  // bar 2 at 120 quarter notes a minute
  ASSERT_EQ(length, kRate * 6);
  const std::vector<float> out = Render(synth, length + kRate * 2);
  const size_t settle = kRate / 10;
  for (size_t i = settle; i < static_cast<size_t>(kRate) * 2; ++i) {
    ASSERT_NEAR(out[2 * (length + i)], out[2 * (loop + i)], 1e-5) << i;
  }
  EXPECT_TRUE(synth.Playing());
}

TEST(Synth, ATuneThatDoesNotLoopEndsInSilence) {
  const Tune tune = Parse(
      "pttune 1\nloop off\ninstrument i square release=100\nchannel m i\n c d e f\nend\n");
  Synth synth = Started(tune);
  const std::vector<float> out = Render(synth, kRate * 3);
  EXPECT_FALSE(synth.Sounding());
  const size_t silent_from = static_cast<size_t>(synth.length_samples() + kRate / 5);
  for (size_t i = silent_from * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_NE(out[2 * (silent_from - kRate / 2)], 0.0f);
}

TEST(Synth, StopFadesOutQuicklyAndThenIsSilent) {
  const Tune tune = Parse(
      "pttune 1\ninstrument i sine sustain=1 release=2000 volume=1\nchannel m i\n o4 a1\nend\n");
  Synth synth = Started(tune);
  std::vector<float> before = Render(synth, kRate / 2);
  synth.Stop();
  std::vector<float> after = Render(synth, kRate / 10);
  const size_t fade = static_cast<size_t>(kQuickFadeMs * kRate / 1000);
  // No jump at the stop: the first sample goes on from the last one.
  EXPECT_LT(std::fabs(after[0] - before[before.size() - 2]), 0.08f);
  EXPECT_GT(std::fabs(after[2 * (fade / 4)]) + std::fabs(after[2 * (fade / 4) + 40]), 0.0f);
  for (size_t i = fade * 2; i < after.size(); ++i) ASSERT_EQ(after[i], 0.0f) << i;
  EXPECT_FALSE(synth.Sounding());
}

}  // namespace
}  // namespace tuneplayer
