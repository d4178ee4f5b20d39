// The seven calls on the headless backend, read back from the audio capture: the game's own call
// sequence with its two tunes, volume, stopping, looping, output formats, and calls in any order.
#include <gtest/gtest.h>
#include <tuneplayer/tuneplayer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/platform/audio_output.h"
#include "engine/platform/platform.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"
#include "temlo/temlo.h"

namespace {

using temlo::platform::AudioCapture;
using temlo::platform::GetHeadlessAudioCapture;

// A held A (440 Hz) sine at half level: a steady, predictable sound.
const std::string kSineTune =
    "pttune 1\ninstrument s sine attack=1 sustain=1 release=500 volume=0.5\n"
    "channel m s\n o4 a1 & a1\nend\n";

int LoadText(const std::string& text) {
  return pxtone_Tune_Load(text.data(), static_cast<int>(text.size()), "test tune");
}

class TunePlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temlo::platform::IsHeadless()) << "run with TEMLO_PLATFORM=headless";
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    previous_dir_ = buf;
    // The game's data folder, where "sound/open.pttune" is found as the game names it.
    ASSERT_EQ(chdir(TEMLO_SOURCE_DIR "/game/data"), 0);
  }
  void TearDown() override {
    pxtone_Release();
    EXPECT_EQ(temlo::platform::OpenAudioStreamCount(), 0);
    temlo::platform::ClearHeadlessAudioCapture();
    EXPECT_EQ(chdir(previous_dir_.c_str()), 0);
  }
  int Ready(int channels = 2, int rate = 44100, int bits = 16, int loop = 1) {
    const int r = pxtone_Ready(nullptr, channels, rate, bits, 0.1f, loop, 0);
    now_ms_ = 0;
    return r;
  }
  // Moves the clock on by `ms` (from the device's start) and renders up to it.
  void Advance(uint32_t ms) {
    now_ms_ += ms;
    temlo::platform::RenderHeadlessAudioUntil(GetHeadlessAudioCapture().start_ms + now_ms_);
  }
  // The largest sample (either side) captured between two times, in ms from the capture's start.
 public:
  static int Peak(const AudioCapture& cap, uint32_t from_ms, uint32_t to_ms) {
    int peak = 0;
    const size_t from = static_cast<size_t>(from_ms) * cap.rate / 1000 * 2;
    const size_t to = std::min(cap.samples.size(), static_cast<size_t>(to_ms) * cap.rate / 1000 * 2);
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<int>(cap.samples[i])));
    return peak;
  }

 protected:
  uint32_t now_ms_ = 0;
  std::string previous_dir_;
};

// The game on a started engine, headless: its frame loop pumps messages and sleeps, the virtual
// clock moves on, and the audio output renders the mix of the engine's own sound and the tune up
// to each new time. The calls come in the game's order: Ready after InitEngine; per scene Load,
// SetVolume(0.25), Start; leaving a scene Stop and Release; at the end Release without a Stop,
// the player's Release, EndEngine.
class TunePlayerInTheGame : public temlo::test::EngineFixture {
 protected:
  // About `ms` of the game's frame loop; returns the clock time it started at.
  uint32_t RunFrames(int ms) {
    const uint32_t start = temlo::platform::TimeMs();
    while (temlo::platform::TimeMs() - start < static_cast<uint32_t>(ms)) {
      PumpMessages();
      temlo::platform::SleepMs(17);
    }
    return start;
  }
  // The largest sample played between two clock times.
  static int PeakBetween(const AudioCapture& cap, uint32_t from_ms, uint32_t to_ms) {
    return TunePlayer::Peak(cap, from_ms - cap.start_ms, to_ms - cap.start_ms);
  }
};

TEST_F(TunePlayerInTheGame, TheGamesCallSequence) {
  ASSERT_EQ(mkdir(dir_.File("sound").c_str(), 0755), 0);
  for (const char* name : {"open.pttune", "game.pttune"}) {
    temlo::test::WriteFile(dir_.File(std::string("sound/") + name).c_str(),
                           temlo::test::ReadFile(std::string(TEMLO_SOURCE_DIR "/game/data/sound/") + name));
  }
  ASSERT_EQ(InitEngine(), 0);
  ASSERT_EQ(pxtone_Ready(GetMainWindow(), 2, 44100, 16, 0.1f, 1, 0), 0);

  // Title scene, until the click.
  ASSERT_EQ(pxtone_Tune_Load(nullptr, 0, "sound/open.pttune"), 0);
  ASSERT_EQ(pxtone_Tune_SetVolume(0.25f), 0);
  ASSERT_EQ(pxtone_Tune_Start(0, 0), 0);
  const uint32_t title = RunFrames(3000);
  EXPECT_EQ(pxtone_Tune_Stop(), 0);
  EXPECT_EQ(pxtone_Tune_Release(), 0);
  const uint32_t title_end = RunFrames(300);
  // Play scene, until the window closes.
  ASSERT_EQ(pxtone_Tune_Load(nullptr, 0, "sound/game.pttune"), 0);
  ASSERT_EQ(pxtone_Tune_SetVolume(0.25f), 0);
  ASSERT_EQ(pxtone_Tune_Start(0, 0), 0);
  const uint32_t play = RunFrames(3000);
  EXPECT_EQ(pxtone_Tune_Release(), 0);
  const uint32_t play_end = RunFrames(300);
  const uint32_t end = temlo::platform::TimeMs();
  EXPECT_EQ(pxtone_Release(), 0);
  EXPECT_EQ(EndEngine(), 0);
  EXPECT_EQ(temlo::platform::OpenAudioStreamCount(), 0);

  const AudioCapture cap = GetHeadlessAudioCapture();
  ASSERT_GT(cap.rate, 0);
  EXPECT_NEAR(static_cast<double>(cap.first_frame) + cap.samples.size() / 2.0,
              (end - cap.start_ms) * cap.rate / 1000.0, cap.rate * 0.02);
  const int quarter = static_cast<int>(0.25 * 32768);
  for (uint32_t s = 0; s < 3; ++s) {
    const int title_peak = PeakBetween(cap, title + s * 1000, title + s * 1000 + 1000);
    const int play_peak = PeakBetween(cap, play + s * 1000, play + s * 1000 + 1000);
    EXPECT_GT(title_peak, 1000) << "title, second " << s;
    EXPECT_GT(play_peak, 1000) << "play, second " << s;
    EXPECT_LT(title_peak, quarter);  // scaled by the volume: never above a quarter of full scale
    EXPECT_LT(play_peak, quarter);
  }
  // A few milliseconds of fade after the stop and after the release, then silence.
  EXPECT_EQ(PeakBetween(cap, title_end + 15, play), 0);
  EXPECT_EQ(PeakBetween(cap, play_end + 15, end), 0);
}

// The volume scales every sample; a start with a fade-in rises to it over the fade.
TEST_F(TunePlayer, VolumeScalesTheOutput) {
  const struct {
    float volume;
    int fade_in_ms;
  } runs[] = {{1.0f, 0}, {0.25f, 0}, {1.0f, 1000}};
  std::vector<int16_t> full;
  for (const auto& run : runs) {
    ASSERT_EQ(Ready(), 0);
    ASSERT_EQ(pxtone_Tune_Load(nullptr, 0, "sound/game.pttune"), 0);
    ASSERT_EQ(pxtone_Tune_SetVolume(run.volume), 0);
    ASSERT_EQ(pxtone_Tune_Start(0, run.fade_in_ms), 0);
    Advance(3000);
    const AudioCapture cap = GetHeadlessAudioCapture();
    pxtone_Release();
    if (full.empty()) {
      full = cap.samples;
      continue;
    }
    ASSERT_EQ(cap.samples.size(), full.size());
    if (run.fade_in_ms == 0) {
      int largest = 0;
      for (size_t i = 0; i < full.size(); ++i) {
        largest = std::max(largest, std::abs(static_cast<int>(full[i])));
        ASSERT_NEAR(cap.samples[i], full[i] * 0.25, 1.0) << i;
      }
      EXPECT_GT(largest, 8000);
    } else {
      AudioCapture reference = cap;
      reference.samples = full;
      EXPECT_LT(Peak(cap, 0, 200), Peak(reference, 0, 200) / 4);
      EXPECT_GT(Peak(cap, 600, 900), Peak(reference, 600, 900) / 2);
      for (size_t i = 44100 * 2; i < full.size(); ++i) ASSERT_EQ(cap.samples[i], full[i]) << i;
    }
  }
}

// Stopping, releasing the tune and loading another while one plays: each fades out within a few
// milliseconds (no cut), then the output is silent.
TEST_F(TunePlayer, StopReleaseAndReloadFadeToSilence) {
  const std::function<int()> actions[] = {
      [] { return pxtone_Tune_Stop(); },
      [] { return pxtone_Tune_Release(); },
      [] { return pxtone_Tune_Load(nullptr, 0, "sound/missing.pttune"); },
      [] { return pxtone_Release(); },  // the stream closes: nothing more is rendered at all
  };
  for (size_t k = 0; k < std::size(actions); ++k) {
    ASSERT_EQ(Ready(), 0);
    ASSERT_EQ(LoadText(kSineTune), 0);
    ASSERT_EQ(pxtone_Tune_Start(0, 0), 0);
    Advance(500);
    actions[k]();
    Advance(100);
    const AudioCapture cap = GetHeadlessAudioCapture();
    EXPECT_GT(Peak(cap, 400, 500), 16000) << k;
    if (k < 3) {
      EXPECT_GT(Peak(cap, 501, 503), 1000) << k;  // still fading
      EXPECT_EQ(Peak(cap, 512, 600), 0) << k;
      EXPECT_EQ(pxtone_Tune_Start(0, 0), k == 0 ? 0 : -1) << k;  // only a stopped tune is left
    } else {
      EXPECT_EQ(cap.samples.size(), 44100u / 2 * 2);
    }
    pxtone_Release();
    temlo::platform::ClearHeadlessAudioCapture();
  }
}

// The tune goes on from its loop point for as long as the scene runs, unless the player was
// started without looping.
TEST_F(TunePlayer, LoopsWhileItPlays) {
  const std::string one_bar =
      "pttune 1\ntempo 240\ninstrument s square release=10\nchannel m s\n c d e f\nend\n";
  for (int loop : {1, 0}) {
    ASSERT_EQ(Ready(2, 44100, 16, loop), 0);
    ASSERT_EQ(LoadText(one_bar), 0);  // one second long
    ASSERT_EQ(pxtone_Tune_Start(0, 0), 0);
    Advance(5000);
    const AudioCapture cap = GetHeadlessAudioCapture();
    EXPECT_GT(Peak(cap, 0, 1000), 5000);
    for (uint32_t s = 1; s < 5; ++s) {
      EXPECT_EQ(Peak(cap, s * 1000 + 100, s * 1000 + 1000) > 5000, loop == 1) << s;
    }
    pxtone_Release();
  }
}

// The stream writes the format it was started with; the level comes out the same in each.
TEST_F(TunePlayer, OutputFormats) {
  const struct {
    int channels, rate, bits;
  } formats[] = {{2, 44100, 16}, {1, 22050, 8}, {2, 48000, 32}, {1, 8000, 16}};
  for (const auto& f : formats) {
    ASSERT_EQ(Ready(f.channels, f.rate, f.bits), 0);
    EXPECT_EQ(temlo::platform::AudioDeviceRate(), f.rate);
    ASSERT_EQ(LoadText(kSineTune), 0);
    ASSERT_EQ(pxtone_Tune_Start(0, 0), 0);
    Advance(500);
    const AudioCapture cap = GetHeadlessAudioCapture();
    EXPECT_NEAR(Peak(cap, 100, 500), 0.5 * 32767, 0.03 * 32767) << f.channels << " " << f.bits;
    pxtone_Release();
  }
}

// Any order of calls is safe: what has no player or no tune to act on does nothing and fails.
TEST_F(TunePlayer, CallsInAnyOrder) {
  const float nan = std::nanf("");
  const struct Step {
    const char* what;
    std::function<int()> call;
    int expected;
  } steps[] = {
      {"load before ready", [] { return pxtone_Tune_Load(nullptr, 0, "sound/open.pttune"); }, -1},
      {"volume before ready", [] { return pxtone_Tune_SetVolume(0.25f); }, -1},
      {"start before ready", [] { return pxtone_Tune_Start(0, 0); }, -1},
      {"stop before ready", [] { return pxtone_Tune_Stop(); }, -1},
      {"tune release before ready", [] { return pxtone_Tune_Release(); }, -1},
      {"release before ready", [] { return pxtone_Release(); }, -1},
      {"ready, 3 channels", [] { return pxtone_Ready(nullptr, 3, 44100, 16, 0.1f, 1, 0); }, -1},
      {"ready, rate 1000", [] { return pxtone_Ready(nullptr, 2, 1000, 16, 0.1f, 1, 0); }, -1},
      {"ready, 12 bits", [] { return pxtone_Ready(nullptr, 2, 44100, 12, 0.1f, 1, 0); }, -1},
      {"ready, NaN buffer", [nan] { return pxtone_Ready(nullptr, 2, 44100, 16, nan, 1, 0); }, -1},
      {"load after failed ready", [] { return pxtone_Tune_Load(nullptr, 0, "sound/open.pttune"); }, -1},
      {"ready", [] { return pxtone_Ready(nullptr, 2, 44100, 16, 0.1f, 1, 0); }, 0},
      {"ready again", [] { return pxtone_Ready(nullptr, 2, 44100, 16, 0.1f, 1, 0); }, -1},
      {"start without tune", [] { return pxtone_Tune_Start(0, 0); }, -1},
      {"stop without tune", [] { return pxtone_Tune_Stop(); }, 0},
      {"tune release without tune", [] { return pxtone_Tune_Release(); }, 0},
      {"volume -1", [] { return pxtone_Tune_SetVolume(-1.0f); }, -1},
      {"volume NaN", [nan] { return pxtone_Tune_SetVolume(nan); }, -1},
      {"load missing file", [] { return pxtone_Tune_Load(nullptr, 0, "sound/none.pttune"); }, -1},
      {"load no path", [] { return pxtone_Tune_Load(nullptr, 0, nullptr); }, -1},
      {"load negative size", [] { return pxtone_Tune_Load("x", -1, nullptr); }, -1},
      {"load malformed", [] { return LoadText("pttune 1\nchannel x\n"); }, -1},
      {"start after failed load", [] { return pxtone_Tune_Start(0, 0); }, -1},
      {"load", [] { return pxtone_Tune_Load(nullptr, 0, "sound/open.pttune"); }, 0},
      {"start before volume", [] { return pxtone_Tune_Start(0, 0); }, 0},
      {"start again while playing", [] { return pxtone_Tune_Start(0, 0); }, 0},
      {"start late, with a fade", [] { return pxtone_Tune_Start(44100 * 100, 500); }, 0},
      {"start at a negative sample", [] { return pxtone_Tune_Start(-1, 0); }, -1},
      {"stop twice (1)", [] { return pxtone_Tune_Stop(); }, 0},
      {"stop twice (2)", [] { return pxtone_Tune_Stop(); }, 0},
      {"restart after stop", [] { return pxtone_Tune_Start(0, 0); }, 0},
      {"load while playing", [] { return pxtone_Tune_Load(nullptr, 0, "sound/game.pttune"); }, 0},
      {"start the new one", [] { return pxtone_Tune_Start(0, 0); }, 0},
      {"release while playing", [] { return pxtone_Release(); }, 0},
      {"start after release", [] { return pxtone_Tune_Start(0, 0); }, -1},
      {"stop after release", [] { return pxtone_Tune_Stop(); }, -1},
      {"release twice", [] { return pxtone_Release(); }, -1},
      {"ready after release", [] { return pxtone_Ready(nullptr, 2, 44100, 16, 0.1f, 1, 0); }, 0},
      {"load after ready again", [] { return pxtone_Tune_Load(nullptr, 0, "sound/open.pttune"); }, 0},
      {"start after ready again", [] { return pxtone_Tune_Start(0, 0); }, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.call(), s.expected) << s.what;
    Advance(20);
  }
  EXPECT_GT(Peak(GetHeadlessAudioCapture(), 0, now_ms_), 1000);  // the last start plays
}

// On the SDL backend the sound is made on SDL's audio thread while the calls come from this one
// (the sanitizer builds watch the two for races). SDL's dummy driver stands in for hardware.
TEST(TunePlayerOnSdl, PlaysOnTheAudioThread) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = driver ? driver : "";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(temlo::platform::SetBackendSetting("sdl"), 0);
  ASSERT_EQ(pxtone_Ready(nullptr, 2, 44100, 16, 0.02f, 1, 0), 0);
  EXPECT_TRUE(temlo::platform::AudioDevicePlaying());
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(LoadText(kSineTune), 0);
    EXPECT_EQ(pxtone_Tune_SetVolume(0.25f), 0);
    EXPECT_EQ(pxtone_Tune_Start(0, 0), 0);
    usleep(30000);
    EXPECT_EQ(pxtone_Tune_SetVolume(0.5f), 0);
    usleep(30000);
    EXPECT_EQ(pxtone_Tune_Stop(), 0);
    EXPECT_EQ(pxtone_Tune_Release(), 0);
  }
  EXPECT_EQ(LoadText(kSineTune), 0);
  EXPECT_EQ(pxtone_Tune_Start(0, 0), 0);
  usleep(30000);
  EXPECT_EQ(pxtone_Release(), 0);  // while it plays
  EXPECT_EQ(temlo::platform::OpenAudioStreamCount(), 0);
  temlo::platform::SetBackendSetting(nullptr);
  setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
}

}  // namespace
