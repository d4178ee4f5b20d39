// The base of the sound handles: the engine-wide sound state, the lookups every part of the
// sound handles uses and its calls above itself.
#include "engine/sound/sound_state.h"

#include "engine/core/engine_state.h"
#include "engine/core/log.h"
#include "engine/platform/platform.h"
#include "engine/sound/mixer.h"
#include "temlo/temlo.h"

namespace temlo {

SoundState g_sound;

Mixer* SoundMixer() { return g_sound.mixer; }

SoundEntry* GetSound(int sound) {
  if (!g_sound.mixer) return nullptr;
  // The handle operations give the table its release function when they issue the first entry.
  return GetHandleTable(kHandleSound).Get<SoundEntry>(sound);
}

bool BufferPlaying(MixerBuffer* buffer) {
  int status = 0;
  return buffer && g_sound.mixer->GetStatus(buffer, &status) == 0 && (status & kBufferStatusPlaying);
}

int SoundTimeMs() { return static_cast<int>(platform::TimeMs() & 0x7FFFFFFF); }

int LogLine(const char* text) { return LogWriteFormat("%s", text); }

void SoundFatalError(const char* text) { FatalError(text); }

int PumpSoundWait() { return PumpMessagesUnlocked(); }

}  // namespace temlo
