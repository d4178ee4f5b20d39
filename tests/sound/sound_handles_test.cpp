// Sound handles on a started engine (headless backend): what is heard is read back from the
// captured mix and compared with the sounds' own samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/platform/audio_output.h"
#include "engine/platform/platform.h"
#include "engine/sound/mixer.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_state.h"
#include "engine/sound/sound_stream.h"
#include "sound_fixtures.h"
#include "support/engine_fixture.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

constexpr int kRate = 44100;

// Stereo frames that never repeat within the sound: a counter on the left, its wraps on the
// right, offset by `base` so that different sounds differ.
std::vector<int16_t> Counter(int frames, int base) {
  // The left channel counts from -10000 to 9999 and repeats every 20000 frames; the right is base
  // + 100 per completed wrap, e.g. frame 20005 with base 1000 is (-9995, 1100).
  std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    v[2 * i] = static_cast<int16_t>(i % 20000 - 10000);
    v[2 * i + 1] = static_cast<int16_t>(base + i / 20000 * 100);
  }
  return v;
}

// Each test starts the whole engine on the headless backend; SetUp fails with the log shown when
// no mixer came up.
class SoundHandles : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_NE(SoundMixer(), nullptr) << Log();
  }

  void WriteWave(const std::string& name, const std::vector<int16_t>& stereo) {
    // Always written as 16-bit stereo at kRate.
    test::WriteFile(dir_.File(name), test::PcmWave(stereo, 2, kRate));
  }

  // The game loop for about `ms` of time: pump, then a frame's sleep.
  void Run(int ms) {
    // Steps of 17 ms, so Run(100) pumps six times and sleeps about 102 ms.
    for (int t = 0; t < ms; t += 17) {
      PumpMessages();
      platform::SleepMs(17);
    }
  }

  // The frames heard from clock time `from_ms` on (interleaved left, right).
  std::vector<int16_t> HeardSince(uint32_t from_ms) {
    platform::AudioCapture c = platform::GetHeadlessAudioCapture();
    // Elapsed ms × rate / 1000 minus the capture's first frame: 500 ms after start_ms with
    // first_frame 0 gives frame 22050, sample index 44100; before the capture or past its end the
    // result is empty.
    int64_t frame = static_cast<int64_t>(from_ms - c.start_ms) * c.rate / 1000 - c.first_frame;
    if (frame < 0 || static_cast<size_t>(frame) * 2 > c.samples.size()) return {};
    return std::vector<int16_t>(c.samples.begin() + frame * 2, c.samples.end());
  }

  // The first `frames` frames of `heard` after the fade-in equal `sound`'s, and then silence
  // follows for `silence` frames.
  ::testing::AssertionResult Sounds(const std::vector<int16_t>& heard,
                                    const std::vector<int16_t>& sound, size_t silence) {
    size_t frames = sound.size() / 2;
    // Heard must cover both the sound and the silence asked for after it.
    if (heard.size() < 2 * (frames + silence)) {
      return ::testing::AssertionFailure() << "heard only " << heard.size() / 2 << " frames";
    }
    // Frames inside the fade-in ramp are skipped; after it equality is exact, so at full volume
    // and equal rates the mix must pass the samples unchanged.
    for (size_t i = kMixerRampFrames; i < frames; ++i) {
      if (heard[2 * i] != sound[2 * i] || heard[2 * i + 1] != sound[2 * i + 1]) {
        return ::testing::AssertionFailure() << "frame " << i << " is (" << heard[2 * i] << ", "
                                             << heard[2 * i + 1] << "), not (" << sound[2 * i]
                                             << ", " << sound[2 * i + 1] << ")";
      }
    }
    // This shows playback ended at the sound's last frame instead of repeating or running on.
    for (size_t i = frames; i < frames + silence; ++i) {
      if (heard[2 * i] != 0 || heard[2 * i + 1] != 0) {
        return ::testing::AssertionFailure() << "frame " << i << " after the end is not silent";
      }
    }
    return ::testing::AssertionSuccess();
  }

  static std::vector<int16_t> Concat(std::initializer_list<const std::vector<int16_t>*> parts) {
    std::vector<int16_t> all;
    for (const auto* p : parts) all.insert(all.end(), p->begin(), p->end());
    return all;
  }
};

TEST_F(SoundHandles, StartUpAndShutdownLogAndRefusalsWithoutTheDevice) {
  EXPECT_TRUE(test::LinesInOrder(test::LogLines(Log()),
                                 {"DirectSound の初期化を行います",
                                  "DirectSound インターフェースの取得を行います....  成功",
                                  "引き続きインターフェースの初期化処理...  成功",
                                  "\tDirectSound デバイスを列挙します",
                                  "\t\tモジュール名:          mixer  ドライバ記述:headless ",
                                  "\t最大サンプリングレート:384.00KHz 最小サンプリングレート:0.10KHz ",
                                  "\t利用可能サンプリング精度",
                                  "\t プライマリ １６bit = OK  ８bit = OK ",
                                  "DirectSound の初期化は正常に終了しました"}));
  EXPECT_EQ(SoundMixer()->rate(), kRate);
  // A second start while the system runs is refused.
  EXPECT_EQ(InitSoundSystem(), -1);  // already started
  WriteWave("a.wav", Counter(100, 0));
  int sound = LoadSoundFile("a.wav", 1, -1);
  ASSERT_NE(sound, -1);
  EXPECT_EQ(sound >> 27, 2);  // a sound handle
  // After shutdown every sound call below fails, including a second shutdown.
  ASSERT_EQ(EndSoundSystem(), 0);
  EXPECT_TRUE(test::LinesInOrder(test::LogLines(Log()), {"DirectSound の終了処理は正常に終了しました"}));
  // Without a device every operation fails.
  EXPECT_EQ(LoadSoundFile("a.wav", 1, -1), -1);
  EXPECT_EQ(PlaySoundHandle(sound, 1, 1), -1);
  EXPECT_EQ(CheckSoundPlaying(sound), -1);
  EXPECT_EQ(SetSoundVolume(100, sound), -1);
  EXPECT_EQ(DeleteSoundHandle(sound), -1);
  EXPECT_EQ(EndSoundSystem(), -1);
}

TEST_F(SoundHandles, VolumeLawTruncates) {
  struct Case {
    int volume, level;
  } cases[] = {{-5, -10000}, {0, -10000}, {1, -2406}, {17, -1176}, {128, -299}, {255, 0}, {300, 0}};
  for (const Case& c : cases) EXPECT_EQ(SoundVolumeLevel(c.volume), c.level) << c.volume;
  WriteWave("a.wav", Counter(1000, 0));
  int sound = LoadSoundFile("a.wav", 3, -1);
  // The level is applied to every one of the handle's three buffers, checked one by one below.
  ASSERT_EQ(SetSoundVolume(128, sound), 0);
  SoundEntry* e = GetSound(sound);
  for (int i = 0; i < 3; ++i) {
    int level = 0;
    SoundMixer()->GetVolume(e->buffers[i].buffer, &level);
    EXPECT_EQ(level, -299);
  }
}

TEST_F(SoundHandles, PlaysRotateThroughTheBuffers) {
  WriteWave("a.wav", Counter(kRate, 0));  // one second
  int sound = LoadSoundFile("a.wav", 3, -1);
  ASSERT_NE(sound, -1);
  SoundEntry* e = GetSound(sound);
  ASSERT_EQ(e->buffer_count, 3);
  auto cursor = [&](int i) {
    int play = -1;
    SoundMixer()->GetCurrentPosition(e->buffers[i].buffer, &play, nullptr);
    return play;
  };
  std::vector<int> used;
  // Each play advances current_buffer before starting, so from 0 the four plays use 1, 2, 0, 1;
  // the 100 ms between plays leaves earlier buffers of the one-second sound still running.
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    used.push_back(e->whole.current_buffer);
    if (n == 2) {
      EXPECT_GT(cursor(1), 0);  // buffer 1 has played on meanwhile
    }
    Run(100);
  }
  EXPECT_EQ(used, (std::vector<int>{1, 2, 0, 1}));
  // Buffer 1 was restarted 100 ms ago while buffer 2 started 200 ms ago.
  EXPECT_LT(cursor(1), cursor(2));  // the fourth play restarted buffer 1
  // From top 0 on a buffer that plays: nothing starts, the rotation still moves on.
  int before = cursor(2);
  // Top 0 on the next buffer, which still plays, neither restarts it nor moves its cursor, but
  // current_buffer still advances to 2.
  ASSERT_EQ(PlaySoundHandle(sound, 1, 0), 0);
  EXPECT_EQ(e->whole.current_buffer, 2);
  EXPECT_EQ(cursor(2), before);
  EXPECT_EQ(CheckSoundPlaying(sound), 1);
  ASSERT_EQ(StopSoundHandle(sound), 0);
  EXPECT_EQ(CheckSoundPlaying(sound), 0);
}

TEST_F(SoundHandles, WholeSoundIsHeardAndPlayTypeZeroWaitsForItsEnd) {
  std::vector<int16_t> pcm = Counter(kRate / 2, 0);
  WriteWave("a.wav", pcm);
  // A request for 11 buffers is taken as 10.
  int sound = LoadSoundFile("a.wav", 11, -1);  // taken as 10
  ASSERT_NE(sound, -1);
  EXPECT_EQ(GetSound(sound)->buffer_count, 10);
  EXPECT_EQ(GetSoundTotalSamples(sound), kRate / 2);
  // 22050 frames at 44100 Hz are 500 ms.
  EXPECT_EQ(GetSoundTotalTime(sound), 500);
  uint32_t start = platform::TimeMs();
  // Play type 0 returns only after the sound ends, hence a call lasting 500 to 520 ms and a
  // stopped sound afterwards.
  ASSERT_EQ(PlaySoundHandle(sound, 0, 1), 0);
  uint32_t end = platform::TimeMs();
  EXPECT_GE(end - start, 500u);
  EXPECT_LE(end - start, 520u);
  EXPECT_EQ(CheckSoundPlaying(sound), 0);
  // Lets the capture hold the end plus the 2000 frames (about 45 ms) of silence checked next.
  Run(100);
  EXPECT_TRUE(Sounds(HeardSince(start), pcm, 2000));
  ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);  // looping
  // After 1200 ms of looping the half-second sound still plays and its position has wrapped below
  // 500.
  Run(1200);
  EXPECT_EQ(CheckSoundPlaying(sound), 1);
  EXPECT_LT(GetSoundCurrentTime(sound), 500);
  std::string image = test::PcmWave(pcm, 2, kRate);
  // The same image with the same 11 buffers is refused when loaded from memory.
  EXPECT_EQ(LoadSoundFromMemory(image.data(), static_cast<int>(image.size()), 11, -1), -1);
}

TEST_F(SoundHandles, LoadFailuresAreLoggedAndLeaveNothing) {
  // The allocation count is compared at the end, so none of the failed loads may leave an
  // allocation behind.
  AllocationTotals before = GetAllocationTotals();
  test::WriteFile(dir_.File("junk.wav"), "this is not a sound");
  // A valid header with a zero-length data chunk.
  test::WriteFile(dir_.File("empty.wav"), test::Riff(test::Chunk("fmt ", test::FmtRecord(1, 2, kRate, 4, 16)) +
                                                    test::Chunk("data", "")));
  EXPECT_EQ(LoadSoundFile("missing.wav", 1, -1), -1);
  EXPECT_EQ(LoadSoundFile("junk.wav", 1, -1), -1);
  EXPECT_EQ(LoadSoundFile("empty.wav", 1, -1), -1);  // no sample to play: refused, not fatal
  // An Ogg file whose last page claims 2^62 sample frames.
  const std::string ogg = test::EncodeOgg(test::Sine(4000, 1, 22050, 500), 1, 22050, 0.3f, 4);
  // The last granule claims 2^62 frames; the load is refused at conversion.
  test::WriteFile(dir_.File("huge.ogg"), test::WithLastGranule(ogg, int64_t{1} << 62));
  EXPECT_EQ(LoadSoundFile("huge.ogg", 1, -1), -1);
  // A missing file fails at opening (suffix _1); the others open but fail conversion (suffix _2).
  EXPECT_TRUE(test::LinesInOrder(test::LogLines(Log()),
                                 {"右記のファイルのオープンに失敗しました：missing.wav",
                                  "右記の音声ファイルのロードに失敗しました_1：missing.wav",
                                  "音声ファイルのＰＣＭへの変換に失敗しました",
                                  "右記の音声ファイルのロードに失敗しました_2：junk.wav",
                                  "音声ファイルのＰＣＭへの変換に失敗しました",
                                  "右記の音声ファイルのロードに失敗しました_2：empty.wav",
                                  "音声ファイルのＰＣＭへの変換に失敗しました",
                                  "右記の音声ファイルのロードに失敗しました_2：huge.ogg"}));
  EXPECT_EQ(GetAllocationTotals().count, before.count);
}

TEST_F(SoundHandles, StreamFedOnlyByThePumpPlaysWithoutGapOrRepeat) {
  // Type 3 streams through a six-second ring that only PumpMessages in Run refills, so a
  // ten-second sound makes the ring wrap.
  std::vector<int16_t> pcm = Counter(10 * kRate, 0);  // longer than the six-second ring
  WriteWave("long.wav", pcm);
  ASSERT_EQ(SetCreateSoundType(3), 0);
  int sound = LoadSoundFile("long.wav", 1, -1);
  ASSERT_NE(sound, -1);
  EXPECT_EQ(GetSoundTotalSamples(sound), 10 * kRate);
  uint32_t start = platform::TimeMs();
  ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
  Run(5000);
  // Halfway through, the reported position must be within 40 ms of the elapsed time.
  EXPECT_NEAR(GetSoundCurrentTime(sound), 5000, 40);
  // About 10.6 s in total, past the ten-second end.
  Run(5600);
  EXPECT_EQ(CheckSoundPlaying(sound), 0);  // stopped once the cursor passed the last data
  EXPECT_TRUE(Sounds(HeardSince(start), pcm, 2000));
}

TEST_F(SoundHandles, StreamSourcesLoopAndPlayTypeThreeWraps) {
  // a is 13230 frames (300 ms) and b 8820 frames (200 ms), with different bases so their samples
  // differ.
  std::vector<int16_t> a = Counter(kRate * 3 / 10, 1000);
  std::vector<int16_t> b = Counter(kRate / 5, 5000);
  WriteWave("a.wav", a);
  WriteWave("b.wav", b);
  int sound = AddSoundData(-1);
  ASSERT_EQ(AddStreamSoundFile("a.wav", 1, sound, 3, -1), 0);  // once more after the first time
  ASSERT_EQ(AddStreamSoundFile("b.wav", 0, sound, 0, -1), 0);
  ASSERT_EQ(PrepareStreamSound(sound), 0);
  // The total counts each source once, 13230 + 8820 = 22050 frames, not its repeats.
  EXPECT_EQ(GetSoundTotalSamples(sound), static_cast<int>((a.size() + b.size()) / 2));

  uint32_t start = platform::TimeMs();
  ASSERT_EQ(PlaySoundHandle(sound, 1, 0), 0);
  // a, a, b last 800 ms, so after 1500 ms the sound has ended.
  Run(1500);
  EXPECT_EQ(CheckSoundPlaying(sound), 0);
  EXPECT_TRUE(Sounds(HeardSince(start), Concat({&a, &a, &b}), 2000));

  start = platform::TimeMs();
  ASSERT_EQ(PlaySoundHandle(sound, 3, 0), 0);  // the loop bit changed after the end: from the start
  Run(2000);
  EXPECT_EQ(CheckSoundPlaying(sound), 1);
  // Looping repeats the whole sequence: 1600 ms of it fits in the 2000 ms run, with no silence
  // after since the loop goes on.
  EXPECT_TRUE(Sounds(HeardSince(start), Concat({&a, &a, &b, &a, &a, &b}), 0));
  ASSERT_EQ(DeleteSoundHandle(sound), 0);
}

TEST_F(SoundHandles, StreamSourcesAreRefusedWhenFullOrOfAnotherFormat) {
  WriteWave("a.wav", Counter(1000, 0));
  test::WriteFile(dir_.File("slow.wav"), test::PcmWave(Counter(1000, 0), 2, 22050));
  int sound = AddSoundData(-1);
  // Three sources are accepted on one handle; the fourth is refused.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddStreamSoundFile("a.wav", 0, sound, 2, -1), 0);
  EXPECT_EQ(AddStreamSoundFile("a.wav", 0, sound, 2, -1), -1);
  int other = AddSoundData(-1);
  ASSERT_EQ(AddStreamSoundFile("a.wav", 0, other, 2, -1), 0);
  // A 22050 Hz source is refused on a handle whose first source is at 44100 Hz.
  EXPECT_EQ(AddStreamSoundFile("slow.wav", 0, other, 2, -1), -1);
  EXPECT_TRUE(test::LinesInOrder(test::LogLines(Log()),
                                 {"ストリーム風サウンドの制御データ領域がいっぱいです",
                                  "右記のＷＡＶファイルのセットアップに失敗しました：a.wav ",
                                  "フォーマットの違う音声データは同時に使うことは出来ません",
                                  "右記のＷＡＶファイルのセットアップに失敗しました：slow.wav "}));
}

TEST_F(SoundHandles, DeletingALenderWithABorrowerKeepsItPending) {
  AllocationTotals before = GetAllocationTotals();
  std::vector<int16_t> b = Counter(kRate / 2, 3000);
  WriteWave("a.wav", Counter(kRate, 0));
  WriteWave("b.wav", b);
  ASSERT_EQ(SetCreateSoundType(2), 0);
  int lender = LoadSoundFile("a.wav", 1, -1);
  // Given the lender's handle, the borrower uses the lender's ring instead of having one of its
  // own.
  int borrower = LoadSoundFile("b.wav", 1, lender);
  ASSERT_NE(borrower, -1);
  EXPECT_EQ(GetSound(borrower)->stream.union_handle, lender);
  EXPECT_FALSE(GetSound(borrower)->buffers[0].valid);  // no ring of its own
  ASSERT_EQ(PlaySoundHandle(lender, 1, 1), 0);
  Run(100);
  uint32_t start = platform::TimeMs();
  ASSERT_EQ(PlaySoundHandle(borrower, 1, 1), 0);  // takes the ring: the lender stops
  EXPECT_EQ(CheckSoundPlaying(lender), 0);
  EXPECT_EQ(CheckSoundPlaying(borrower), 1);

  // The deletion is deferred: the entry stays, with delete_pending set, while the borrower still
  // uses its ring.
  ASSERT_EQ(DeleteSoundHandle(lender), 0);
  ASSERT_NE(GetSound(lender), nullptr);  // pending while it is borrowed
  EXPECT_EQ(GetSound(lender)->stream.delete_pending, 1);
  Run(800);
  EXPECT_TRUE(Sounds(HeardSince(start), b, 2000));  // the borrower played on through it
  // Deleting the borrower releases the pending lender as well, and the allocation count returns to
  // where it started.
  ASSERT_EQ(DeleteSoundHandle(borrower), 0);
  EXPECT_EQ(GetSound(lender), nullptr);
  EXPECT_EQ(GetSound(borrower), nullptr);
  EXPECT_EQ(GetAllocationTotals().count, before.count);
}

TEST_F(SoundHandles, CompressedSoundsLoadWholeAndStreamed) {
  std::vector<int16_t> sine = test::Sine(kRate, 2, kRate, 441);
  test::WriteFile(dir_.File("s.mp3"), test::EncodeMp3(sine, {kRate, 2, 128, false}));
  test::WriteFile(dir_.File("s.ogg"), test::EncodeOgg(sine, 2, kRate));
  // Every create type is tried with both compressed formats.
  for (int type : {0, 1, 2, 3}) {
    ASSERT_EQ(SetCreateSoundType(type), 0);
    for (const char* name : {"s.mp3", "s.ogg"}) {
      SCOPED_TRACE(std::string(name) + " type " + std::to_string(type));
      int sound = LoadSoundFile(name, 1, -1);
      ASSERT_NE(sound, -1);
      EXPECT_GE(GetSoundTotalSamples(sound), kRate);
      ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
      uint32_t start = platform::TimeMs();
      Run(500);
      std::vector<int16_t> heard = HeardSince(start);
      double sum = 0;
      for (int16_t v : heard) sum += double(v) * v;
      // The RMS of a sine of amplitude 12000 is 12000 / √2 ≈ 8485, taken over both channels; 1500
      // leaves room for codec loss and the fade-in.
      EXPECT_NEAR(std::sqrt(sum / heard.size()), 12000 / std::sqrt(2.0), 1500);
      ASSERT_EQ(DeleteSoundHandle(sound), 0);
    }
  }
}

}  // namespace
}  // namespace temlo

