// The audio path with a real audio thread: the engine on the SDL backend with SDL's dummy audio
// driver, whose thread pulls the mix while the main thread loads, plays, feeds, stops and deletes
// sounds. The test's own checks are that sounds advance while played and that everything is given
// back; under ThreadSanitizer (`./test.sh --tsan`) it shows that the two threads share the mixer
// without a race.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/platform/audio_output.h"
#include "engine/platform/platform.h"
#include "sound_fixtures.h"
#include "support/engine_fixture.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

class AudioThread : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const char* video = std::getenv("SDL_VIDEODRIVER");
    saved_audio_ = driver ? driver : "";
    saved_video_ = video ? video : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SetPlatformBackend("sdl"), 0);
    ASSERT_EQ(SetUseHardware(0), 0);
    baseline_ = GetAllocationTotals();
    ASSERT_EQ(InitEngine(), 0) << Log();
    ASSERT_TRUE(platform::AudioDevicePlaying()) << "no audio device, so no audio thread";
  }
  void TearDown() override {
    SetCreateSoundType(0);
    EngineFixture::TearDown();
    setenv("SDL_AUDIODRIVER", saved_audio_.c_str(), 1);
    setenv("SDL_VIDEODRIVER", saved_video_.c_str(), 1);
  }

  // The game loop for `ms` of real time: pump (which feeds the stream-like sounds), then sleep.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) {
      PumpMessages();
      usleep(10000);
    }
  }

  std::string saved_audio_, saved_video_;
  AllocationTotals baseline_{};
};

TEST_F(AudioThread, MainThreadFeedsWhileTheAudioThreadPlays) {
  const int rate = 22050;
  std::vector<int16_t> tone = test::Sine(rate / 4, 2, rate, 330);
  std::vector<int16_t> long_tone = test::Sine(rate * 3, 2, rate, 550);
  test::WriteFile(dir_.File("short.wav"), test::PcmWave(tone, 2, rate));
  test::WriteFile(dir_.File("long.wav"), test::PcmWave(long_tone, 2, rate));
  test::WriteFile(dir_.File("long.ogg"), test::EncodeOgg(long_tone, 2, rate));

  const int whole = LoadSoundFile("short.wav", 4, -1);
  ASSERT_NE(whole, -1) << Log();
  SetCreateSoundType(3);  // read from the file as it plays
  const int from_file = LoadSoundFile("long.ogg", 1, -1);
  SetCreateSoundType(2);  // the compressed file kept in memory
  const int from_memory = LoadSoundFile("long.wav", 1, -1);
  SetCreateSoundType(0);
  ASSERT_NE(from_file, -1) << Log();
  ASSERT_NE(from_memory, -1) << Log();

  ASSERT_EQ(PlaySoundHandle(from_file, 3, 1), 0);
  ASSERT_EQ(PlaySoundHandle(from_memory, 1, 1), 0);
  for (int round = 0; round < 12; ++round) {
    // Overlapping plays of one sound take its buffers in turn; volumes change while it plays.
    PlaySoundHandle(whole, 1, round % 3 == 0);
    SetSoundVolume(40 + round * 16, whole);
    SetSoundVolume(255 - round * 10, from_file);
    Run(40);
  }
  EXPECT_EQ(CheckSoundPlaying(from_file), 1);
  // The audio thread moved the stream on while the main thread fed it.
  EXPECT_GT(GetSoundCurrentTime(from_file), 100);

  ASSERT_EQ(StopSoundHandle(from_file), 0);
  EXPECT_EQ(CheckSoundPlaying(from_file), 0);
  ASSERT_EQ(PlaySoundHandle(from_file, 1, 1), 0);
  Run(60);
  // Deleted while the audio thread may be mixing it.
  ASSERT_EQ(DeleteSoundHandle(from_file), 0);
  ASSERT_EQ(DeleteSoundHandle(whole), 0);
  Run(30);
  ASSERT_EQ(DeleteAllSoundHandles(), 0);
  EXPECT_EQ(CheckSoundPlaying(from_memory), -1);
  ASSERT_EQ(EndEngine(), 0);
  EXPECT_EQ(GetAllocationTotals().count, baseline_.count);
  EXPECT_EQ(GetAllocationTotals().total_size, baseline_.total_size);
}

}  // namespace
}  // namespace temlo
