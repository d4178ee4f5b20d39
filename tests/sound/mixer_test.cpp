// The mixer driven offline: shared sample memory, cursors, looping, volume, resampling, fades,
// clipping and ring-buffer locks, all checked on the rendered output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/sound/mixer.h"

namespace temlo {
namespace {

constexpr int kRate = 44100;

// Fills a buffer through a lock with 16-bit mono samples from f(frame).
template <typename F>
void Fill(Mixer& m, MixerBuffer* b, int frames, F f) {
  void *p1, *p2;
  int n1, n2;
  ASSERT_EQ(m.Lock(b, 0, frames * 2, &p1, &n1, &p2, &n2), 0);
  for (int i = 0; i < frames; ++i) {
    int16_t v = static_cast<int16_t>(f(i));
    std::memcpy(static_cast<char*>(p1) + 2 * i, &v, 2);
  }
  ASSERT_EQ(m.Unlock(b, p1, n1, p2, n2), 0);
}

MixerBuffer* MonoBuffer(Mixer& m, int frames, int rate = kRate) {
  return m.CreateBuffer(MakePcm16Format(1, static_cast<uint32_t>(rate)), frames * 2,
                        kBufferCapsStatic | kBufferCapsCtrlVolume);
}

std::vector<int16_t> Render(Mixer& m, int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  m.Render(out.data(), frames);
  return out;
}

int Status(Mixer& m, MixerBuffer* b) {
  int s = -1;
  m.GetStatus(b, &s);
  return s;
}

int Cursor(Mixer& m, MixerBuffer* b) {
  int play = -1;
  m.GetCurrentPosition(b, &play, nullptr);
  return play;
}

TEST(Mixer, DuplicatesShareSamplesAndKeepTheirOwnCursors) {
  Mixer m(kRate);
  MixerBuffer* a = MonoBuffer(m, 1000);
  MixerBuffer* b = m.Duplicate(a);
  ASSERT_TRUE(a && b);
  Fill(m, a, 1000, [](int) { return 1000; });  // written after duplicating: b sees it
  m.Release(a);                                // b keeps the memory alive
  ASSERT_EQ(m.Play(b, false), 0);
  std::vector<int16_t> out = Render(m, 500);
  EXPECT_EQ(out[2 * 200], 1000);
  EXPECT_EQ(out[2 * 200 + 1], 1000);  // mono on both sides
  EXPECT_EQ(Cursor(m, b), 1000);      // 500 frames in, 2 bytes each
  EXPECT_EQ(Status(m, b), kBufferStatusPlaying);
  Render(m, 600);  // runs off its end
  EXPECT_EQ(Status(m, b), 0);
  EXPECT_EQ(Cursor(m, b), 0);
  m.Release(b);
}

TEST(Mixer, LoopingWrapsAndStopKeepsTheCursor) {
  Mixer m(kRate);
  MixerBuffer* b = MonoBuffer(m, 1000);
  Fill(m, b, 1000, [](int i) { return i; });
  ASSERT_EQ(m.Play(b, true), 0);
  EXPECT_EQ(Status(m, b), kBufferStatusPlaying | kBufferStatusLooping);
  std::vector<int16_t> out = Render(m, 1500);
  EXPECT_EQ(out[2 * 1200], 200);  // the second time round
  EXPECT_EQ(Cursor(m, b), 1000);
  ASSERT_EQ(m.Stop(b), 0);
  EXPECT_EQ(Status(m, b), 0);
  Render(m, 300);
  EXPECT_EQ(Cursor(m, b), 1000);  // stopped where it was
  ASSERT_EQ(m.SetCurrentPosition(b, 100), 0);
  EXPECT_EQ(Cursor(m, b), 100);
  EXPECT_EQ(m.SetCurrentPosition(b, 2000), -1);
}

TEST(Mixer, VolumeIsHundredthsOfADecibel) {
  Mixer m(kRate);
  MixerBuffer* b = MonoBuffer(m, 4000);
  Fill(m, b, 4000, [](int) { return 20000; });
  struct Case {
    int level;
    int expected;
  } cases[] = {{0, 20000}, {-600, 10024}, {-2000, 2000}, {-10000, 0}};
  m.Play(b, true);
  for (const Case& c : cases) {
    ASSERT_EQ(m.SetVolume(b, c.level), 0);
    std::vector<int16_t> out = Render(m, 200);  // past the slide to the new level
    EXPECT_NEAR(out[2 * 199], c.expected, 1) << c.level;
  }
  EXPECT_EQ(m.SetVolume(b, 1), -1);
  EXPECT_EQ(m.SetVolume(b, -10001), -1);
}

TEST(Mixer, StartsStopsAndVolumeChangesDoNotClick) {
  Mixer m(kRate);
  MixerBuffer* b = MonoBuffer(m, 44100);
  Fill(m, b, 44100, [](int) { return 20000; });
  std::vector<int16_t> heard;
  auto listen = [&](int frames) {
    std::vector<int16_t> out = Render(m, frames);
    heard.insert(heard.end(), out.begin(), out.end());
  };
  m.Play(b, false);
  listen(300);
  m.SetVolume(b, -3000);
  listen(300);
  m.Stop(b);
  listen(300);
  m.Play(b, false);  // resumes where it stopped
  listen(300);
  m.SetCurrentPosition(b, 0);  // a jump while playing
  listen(300);
  int largest = 0;
  for (size_t i = 2; i < heard.size(); i += 2) largest = std::max(largest, std::abs(heard[i] - heard[i - 2]));
  EXPECT_LE(largest, 20000 / kMixerRampFrames + 1);
  EXPECT_EQ(heard[2 * 850], 0);  // the stop has faded out completely
}

// A stopped buffer belongs to its owner again at once (a stream refills its ring right after a
// stop); the fade-out still heard is of what played, never of what was written after the stop.
TEST(Mixer, FadeOutAfterAStopIsOfTheOldSoundWhenTheMemoryIsRewritten) {
  Mixer m(kRate);
  MixerBuffer* b = MonoBuffer(m, 4096);
  Fill(m, b, 4096, [](int) { return 10000; });
  m.Play(b, true);
  Render(m, 200);
  m.Stop(b);
  Fill(m, b, 4096, [](int) { return -30000; });
  std::vector<int16_t> tail = Render(m, kMixerRampFrames + 8);
  EXPECT_GT(tail[0], 9000);
  for (size_t i = 2; i < tail.size(); i += 2) {
    EXPECT_GE(tail[i], 0) << "frame " << i / 2;
    EXPECT_LE(tail[i], tail[i - 2]) << "frame " << i / 2;
  }
  EXPECT_EQ(tail[2 * kMixerRampFrames], 0);
}

TEST(Mixer, ResamplesLinearlyAndClipsTheSum) {
  Mixer m(kRate);
  MixerBuffer* slow = MonoBuffer(m, 1000, kRate / 2);  // half the device rate
  Fill(m, slow, 1000, [](int i) { return 10 * i; });
  m.Play(slow, false);
  std::vector<int16_t> out = Render(m, 2100);
  for (int k = 100; k < 1998; k += 97) EXPECT_EQ(out[2 * k], 5 * k) << k;  // midpoints between
  EXPECT_EQ(Status(m, slow), 0);  // 1000 frames last 2000 output frames

  MixerBuffer* x = MonoBuffer(m, 1000);
  MixerBuffer* y = MonoBuffer(m, 1000);
  Fill(m, x, 1000, [](int) { return 30000; });
  Fill(m, y, 1000, [](int) { return 30000; });
  m.Play(x, false);
  m.Play(y, false);
  out = Render(m, 200);
  EXPECT_EQ(out[2 * 150], 32767);  // clipped, not wrapped
}

TEST(Mixer, SampleLayouts) {
  struct Case {
    const char* what;
    PcmFormat format;
    std::vector<uint8_t> frame;
    int left, right;
  } cases[] = {
      {"8-bit unsigned stereo", {1, 2, kRate, kRate * 2, 2, 8, 0}, {0xC0, 0x40}, 16384, -16384},
      {"24-bit mono", {1, 1, kRate, kRate * 3, 3, 24, 0}, {0x00, 0x00, 0x40}, 16384, 16384},
      {"32-bit stereo", {1, 2, kRate, kRate * 8, 8, 32, 0}, {0, 0, 0, 0x20, 0, 0, 0, 0xE0}, 8192, -8192},
      {"16-bit 4 channels", {1, 4, kRate, kRate * 8, 8, 16, 0}, {0x10, 0x27, 0, 0, 0x30, 0x75, 0xD0, 0x8A}, 20000, -15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mixer m(kRate);
    int frames = 200;
    MixerBuffer* b = m.CreateBuffer(c.format, frames * c.format.block_align, kBufferCapsStatic);
    ASSERT_NE(b, nullptr);
    void *p1, *p2;
    int n1, n2;
    ASSERT_EQ(m.Lock(b, 0, frames * c.format.block_align, &p1, &n1, &p2, &n2), 0);
    for (int i = 0; i < frames; ++i) std::memcpy(static_cast<uint8_t*>(p1) + i * c.frame.size(), c.frame.data(), c.frame.size());
    m.Play(b, false);
    std::vector<int16_t> out = Render(m, 150);
    EXPECT_EQ(out[2 * 100], c.left);
    EXPECT_EQ(out[2 * 100 + 1], c.right);
  }
}

TEST(Mixer, RingLocksWrapIntoTwoRegions) {
  Mixer m(kRate);
  MixerBuffer* b = MonoBuffer(m, 500);
  void *p1, *p2;
  int n1, n2;
  ASSERT_EQ(m.Lock(b, 980, 60, &p1, &n1, &p2, &n2), 0);
  EXPECT_EQ(n1, 20);
  EXPECT_EQ(n2, 40);
  EXPECT_EQ(static_cast<char*>(p2) + 980, static_cast<char*>(p1));
  EXPECT_EQ(m.Unlock(b, p1, n1, p2, n2), 0);
  ASSERT_EQ(m.Lock(b, 0, 1000, &p1, &n1, &p2, &n2), 0);
  EXPECT_EQ(n1, 1000);
  EXPECT_EQ(n2, 0);
  EXPECT_EQ(m.Lock(b, 1000, 10, &p1, &n1, &p2, &n2), -1);
  EXPECT_EQ(m.Lock(b, 0, 1001, &p1, &n1, &p2, &n2), -1);
  EXPECT_EQ(m.CreateBuffer(MakePcm16Format(2, 50), 400, 0), nullptr);  // below the rate range
}

}  // namespace
}  // namespace temlo
