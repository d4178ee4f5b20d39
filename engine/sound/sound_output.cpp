// The mixer on the platform audio output, and the engine services of the sound handles.
#include "engine/sound/sound_output.h"

#include <cstdlib>

#include "engine/core/log.h"
#include "engine/platform/platform.h"
#include "engine/sound/mixer.h"

// Parts of the engine this file calls that may not be in every tree yet: the platform audio
// output and the engine's start-up core. Without them there is no device (the sound system does
// not start) and the engine services fall back to their plainest form.
#if __has_include("engine/platform/audio_output.h")
#include "engine/platform/audio_output.h"
#define TEMLO_SOUND_HAS_AUDIO_OUTPUT 1
#endif
#if __has_include("engine/core/engine.h")
#include "engine/core/engine.h"
#define TEMLO_SOUND_HAS_ENGINE_CORE 1
#endif

namespace temlo {
namespace {

#ifdef TEMLO_SOUND_HAS_AUDIO_OUTPUT
int g_output_stream = -1;

void RenderCallback(void* out, int frames, void* user) {
  static_cast<Mixer*>(user)->Render(static_cast<int16_t*>(out), frames);
}
#endif

}  // namespace

int OpenSoundOutput(Mixer* mixer) {
#ifdef TEMLO_SOUND_HAS_AUDIO_OUTPUT
  platform::AudioStreamFormat format{2, mixer->rate(), 16};
  g_output_stream = platform::OpenAudioStream(format, 0, RenderCallback, mixer);
  if (g_output_stream < 0) return -1;
  if (!platform::AudioDevicePlaying()) {
    CloseSoundOutput();
    return -1;
  }
  return 0;
#else
  (void)mixer;
  return -1;
#endif
}

void CloseSoundOutput() {
#ifdef TEMLO_SOUND_HAS_AUDIO_OUTPUT
  if (g_output_stream >= 0) platform::CloseAudioStream(g_output_stream);
  g_output_stream = -1;
#endif
}

void SoundFatalError(const char* text) {
#ifdef TEMLO_SOUND_HAS_ENGINE_CORE
  FatalError(text);
#else
  LogWrite(text);
  std::exit(-1);
#endif
}

int PumpSoundWait() {
#ifdef TEMLO_SOUND_HAS_ENGINE_CORE
  return PumpMessagesUnlocked();
#else
  return 0;
#endif
}

}  // namespace temlo
