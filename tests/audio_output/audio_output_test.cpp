// The platform audio output on the headless backend: several streams of different formats mixed
// into one capture, resampling, timing by the clock, and the life of streams and device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/platform/audio_output.h"
#include "engine/platform/headless/headless.h"
#include "engine/platform/platform.h"

namespace temlo::platform {
namespace {

// A stream source that writes one constant sample value and counts what it was asked for.
struct Constant {
  AudioStreamFormat format;
  float value;
  int64_t frames_asked = 0;
  std::atomic<int> calls{0};  // read while an audio thread may call
};

void FillConstant(void* out, int frames, void* user) {
  Constant& c = *static_cast<Constant*>(user);
  c.frames_asked += frames;
  ++c.calls;
  const int samples = frames * c.format.channels;
  for (int i = 0; i < samples; ++i) {
    switch (c.format.bits) {
      case 8: static_cast<uint8_t*>(out)[i] = static_cast<uint8_t>(128 + c.value * 128); break;
      case 16: static_cast<int16_t*>(out)[i] = static_cast<int16_t>(c.value * 32768); break;
      default: static_cast<float*>(out)[i] = c.value; break;
    }
  }
}

// Cycles through a list of 16-bit values, the same on both sides.
struct Pattern {
  std::vector<int16_t> values;
  size_t next = 0;
};

void FillPattern(void* out, int frames, void* user) {
  Pattern& p = *static_cast<Pattern*>(user);
  for (int i = 0; i < frames; ++i, p.next = (p.next + 1) % p.values.size()) {
    static_cast<int16_t*>(out)[2 * i] = static_cast<int16_t>(p.values[p.next]);
    static_cast<int16_t*>(out)[2 * i + 1] = static_cast<int16_t>(-1 - p.values[p.next]);
  }
}

// A mono float sine.
struct Sine {
  double hz;
  int rate;
  int64_t frames_asked = 0;
};

void FillSine(void* out, int frames, void* user) {
  Sine& s = *static_cast<Sine*>(user);
  for (int i = 0; i < frames; ++i) {
    static_cast<float*>(out)[i] =
        0.5f * static_cast<float>(std::sin(2 * M_PI * s.hz * (s.frames_asked + i) / s.rate));
  }
  s.frames_asked += frames;
}

class AudioOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(IsHeadless()) << "run with TEMLO_PLATFORM=headless"; }
  void TearDown() override {
    for (int id : open_) CloseAudioStream(id);
    EXPECT_EQ(OpenAudioStreamCount(), 0);
    ClearHeadlessAudioCapture();
  }
  int Open(const AudioStreamFormat& f, AudioStreamCallback cb, void* user) {
    const int id = OpenAudioStream(f, 0, cb, user);
    if (id >= 0) open_.push_back(id);
    return id;
  }
  void Close(int id) {
    CloseAudioStream(id);
    open_.erase(std::remove(open_.begin(), open_.end(), id), open_.end());
  }
  // Renders up to `ms` after the capture's start and returns the capture.
  AudioCapture RenderTo(uint32_t ms) {
    RenderHeadlessAudioUntil(GetHeadlessAudioCapture().start_ms + ms);
    return GetHeadlessAudioCapture();
  }
  std::vector<int> open_;
};

TEST_F(AudioOutput, MixesStreamsOfDifferentFormats) {
  Constant a{{2, 44100, 16}, 0.25f};
  Constant b{{1, 22050, 8}, 0.25f};
  Constant c{{2, 48000, 32}, -0.125f};
  ASSERT_GE(Open(a.format, FillConstant, &a), 0);  // the first stream sets the device's rate
  ASSERT_GE(Open(b.format, FillConstant, &b), 0);
  ASSERT_GE(Open(c.format, FillConstant, &c), 0);
  EXPECT_EQ(AudioDeviceRate(), 44100);
  EXPECT_TRUE(AudioDevicePlaying());

  const AudioCapture cap = RenderTo(100);
  ASSERT_EQ(cap.rate, 44100);
  ASSERT_EQ(cap.samples.size(), 4410u * 2);
  // The resampled streams start from one silent frame; after that the sum is steady.
  for (size_t i = 4; i < 4410; ++i) {
    ASSERT_NEAR(cap.samples[2 * i], 0.375 * 32767, 2) << i;
    ASSERT_NEAR(cap.samples[2 * i + 1], 0.375 * 32767, 2) << i;
  }
  // Each stream was asked for its own rate's worth of frames.
  EXPECT_EQ(a.frames_asked, 4410);
  EXPECT_NEAR(b.frames_asked, 2205, 2);
  EXPECT_NEAR(c.frames_asked, 4800, 2);
}

// A 1 kHz sine from streams faster and slower than the device: the same pitch and level comes
// out, and each stream is asked for exactly its rate's worth of frames.
TEST_F(AudioOutput, ASixteenBitStreamPlayingAlonePassesBitForBit) {
  Pattern p{{-32768, -32767, -16385, -16384, -1, 0, 1, 12345, 16383, 16384, 32766, 32767}};
  ASSERT_GE(Open({2, 44100, 16}, FillPattern, &p), 0);
  const AudioCapture cap = RenderTo(10);
  ASSERT_EQ(cap.samples.size(), 441u * 2);
  for (size_t i = 0; i < 441; ++i) {
    const int16_t v = p.values[i % p.values.size()];
    ASSERT_EQ(cap.samples[2 * i], v) << i;
    ASSERT_EQ(cap.samples[2 * i + 1], -1 - v) << i;
  }
}

TEST_F(AudioOutput, ResamplingKeepsPitchAndLosesNoFrames) {
  for (int rate : {48000, 22050, 11025, 96000, 32000}) {
    Constant silent{{2, 44100, 16}, 0.0f};
    Sine sine{1000.0, rate};
    const int first = Open(silent.format, FillConstant, &silent);
    const int second = Open({1, rate, 32}, FillSine, &sine);
    ASSERT_GE(second, 0);
    const AudioCapture cap = RenderTo(1000);
    ASSERT_EQ(cap.samples.size(), 44100u * 2);
    EXPECT_NEAR(sine.frames_asked, rate, 2) << rate;
    int crossings = 0;
    double largest = 0, error = 0;
    for (size_t i = 2; i < 44100; ++i) {
      const int16_t prev = cap.samples[2 * (i - 1)], cur = cap.samples[2 * i];
      crossings += (prev < 0) != (cur < 0);
      largest = std::max(largest, std::fabs(static_cast<double>(cur)));
      ASSERT_EQ(cap.samples[2 * i], cap.samples[2 * i + 1]);  // mono goes to both sides
      // Against the ideal sine, delayed by the one frame the interpolation holds back (and
      // starting from silence before that).
      const double t = static_cast<double>(i) / 44100 - 1.0 / rate;
      if (t <= 0) continue;
      error = std::max(error, std::fabs(cur / 32767.0 - 0.5 * std::sin(2 * M_PI * 1000 * t)));
    }
    EXPECT_NEAR(crossings, 2000, 2) << rate;
    EXPECT_NEAR(largest, 0.5 * 32767, 0.02 * 32767) << rate;
    EXPECT_LT(error, 0.03) << rate;
    Close(second);
    Close(first);
  }
}

TEST_F(AudioOutput, CaptureFollowsTheClock) {
  Constant a{{2, 44100, 16}, 0.5f};
  ASSERT_GE(Open(a.format, FillConstant, &a), 0);
  const uint32_t start = GetHeadlessAudioCapture().start_ms;
  EXPECT_EQ(RenderTo(500).samples.size(), 22050u * 2);
  EXPECT_EQ(RenderTo(500).samples.size(), 22050u * 2);   // already there
  RenderHeadlessAudioUntil(start - 5);                    // before the start: nothing
  EXPECT_EQ(GetHeadlessAudioCapture().samples.size(), 22050u * 2);
  EXPECT_EQ(RenderTo(1001).samples.size(), 44144u * 2);  // frame n plays at n / rate seconds
  EXPECT_EQ(a.frames_asked, 44144);
}

// The headless clock drives the capture by itself: whatever moves it on (a sleep, a message pump,
// a test) has the sound up to the new time rendered.
TEST_F(AudioOutput, TheHeadlessClockDrivesTheCapture) {
  Constant a{{2, 44100, 16}, 0.5f};
  ASSERT_GE(Open(a.format, FillConstant, &a), 0);
  const uint32_t start = GetHeadlessAudioCapture().start_ms;
  EXPECT_EQ(start, TimeMs());
  headless::AdvanceClock(250);
  EXPECT_EQ(GetHeadlessAudioCapture().samples.size(), 11025u * 2);
  SleepMs(250);
  EXPECT_EQ(GetHeadlessAudioCapture().samples.size(), 22050u * 2);
  EXPECT_EQ(a.frames_asked, 22050);
}

TEST_F(AudioOutput, StreamsComeAndGo) {
  Constant a{{2, 44100, 16}, 0.25f};
  Constant b{{2, 44100, 16}, 0.5f};
  const int ia = Open(a.format, FillConstant, &a);
  const int ib = Open(b.format, FillConstant, &b);
  ASSERT_GE(ia, 0);
  ASSERT_GE(ib, 0);
  EXPECT_EQ(OpenAudioStreamCount(), 2);

  SetAudioStreamPaused(ib, true);
  AudioCapture cap = RenderTo(10);
  EXPECT_NEAR(cap.samples.back(), 0.25 * 32767, 1);
  SetAudioStreamPaused(ib, false);
  cap = RenderTo(20);
  EXPECT_NEAR(cap.samples.back(), 0.75 * 32767, 1);

  // A closed stream is never called again; its id, even once its slot is reused, names nothing.
  Close(ib);
  const int calls = b.calls;
  Constant c{{2, 44100, 16}, -0.25f};
  const int ic = Open(c.format, FillConstant, &c);
  ASSERT_GE(ic, 0);
  EXPECT_NE(ic, ib);
  CloseAudioStream(ib);
  SetAudioStreamPaused(ib, true);
  cap = RenderTo(30);
  EXPECT_EQ(b.calls, calls);
  EXPECT_NEAR(cap.samples.back(), 0, 1);  // a and c, both still playing
  EXPECT_EQ(OpenAudioStreamCount(), 2);

  // The last close closes the device; the capture stays readable.
  Close(ia);
  Close(ic);
  EXPECT_EQ(AudioDeviceRate(), 0);
  EXPECT_EQ(GetHeadlessAudioCapture().samples.size(), 1323u * 2);
  RenderTo(100);
  EXPECT_EQ(GetHeadlessAudioCapture().samples.size(), 1323u * 2);
}

TEST_F(AudioOutput, RefusesBadFormatsAndTooManyStreams) {
  Constant a{{2, 44100, 16}, 0.0f};
  const AudioStreamFormat bad[] = {
      {0, 44100, 16}, {3, 44100, 16}, {2, 7999, 16}, {2, 192001, 16}, {2, 44100, 24},
      {2, 44100, 0},
  };
  for (const AudioStreamFormat& f : bad) {
    EXPECT_EQ(OpenAudioStream(f, 0, FillConstant, &a), -1) << f.channels << " " << f.rate;
  }
  EXPECT_EQ(OpenAudioStream(a.format, 0, nullptr, &a), -1);
  for (int i = 0; i < kMaxAudioStreams; ++i) ASSERT_GE(Open(a.format, FillConstant, &a), 0);
  EXPECT_EQ(OpenAudioStream(a.format, 0, FillConstant, &a), -1);
}

TEST_F(AudioOutput, TheSumIsClipped) {
  Constant a{{1, 44100, 16}, 0.75f};
  Constant b{{1, 44100, 16}, 0.75f};
  Constant c{{1, 44100, 32}, -3.0f};  // out of range even alone
  ASSERT_GE(Open(a.format, FillConstant, &a), 0);
  ASSERT_GE(Open(b.format, FillConstant, &b), 0);
  AudioCapture cap = RenderTo(10);
  EXPECT_EQ(cap.samples.back(), 32767);
  Close(open_[1]);
  Close(open_[0]);
  ASSERT_GE(Open(c.format, FillConstant, &c), 0);
  cap = RenderTo(10);
  EXPECT_EQ(cap.samples.back(), -32768);
}

// The SDL backend plays through a real SDL audio device: its thread calls the streams. Without a
// usable device the output stays silent and nothing fails.
class SdlAudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    saved_driver_ = driver ? driver : "";
    ASSERT_EQ(SetBackendSetting("sdl"), 0);
  }
  void TearDown() override {
    SetBackendSetting(nullptr);
    setenv("SDL_AUDIODRIVER", saved_driver_.c_str(), 1);
  }
  std::string saved_driver_;
};

TEST_F(SdlAudioOutput, ADeviceCallsTheStreamsFromItsThread) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Constant a{{2, 44100, 16}, 0.25f};
  const int id = OpenAudioStream(a.format, 20, FillConstant, &a);
  ASSERT_GE(id, 0);
  EXPECT_TRUE(AudioDevicePlaying());
  for (int i = 0; i < 200 && a.calls == 0; ++i) {
    usleep(10000);
  }
  CloseAudioStream(id);
  EXPECT_GT(a.calls, 0);
  const int calls = a.calls;
  usleep(50000);
  EXPECT_EQ(a.calls, calls);  // closed: never called again
  EXPECT_EQ(AudioDeviceRate(), 0);
}

TEST_F(SdlAudioOutput, NoDeviceMeansSilenceNotFailure) {
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  Constant a{{2, 44100, 16}, 0.25f};
  const int id = OpenAudioStream(a.format, 0, FillConstant, &a);
  ASSERT_GE(id, 0);
  EXPECT_FALSE(AudioDevicePlaying());
  usleep(50000);
  EXPECT_EQ(a.calls, 0);
  CloseAudioStream(id);
  EXPECT_EQ(OpenAudioStreamCount(), 0);
}

}  // namespace
}  // namespace temlo::platform
