// The mixer on the platform audio output.
#include "engine/sound/sound_output.h"

#include "engine/platform/audio_output.h"
#include "engine/sound/mixer.h"

namespace temlo {
namespace {

// The open output stream's id, or -1 while none is open; CloseSoundOutput checks it, so a second
// close does nothing.
int g_output_stream = -1;

// Runs when the platform needs more output: the mixer renders `frames` stereo 16-bit frames
// straight into the platform's buffer.
void RenderCallback(void* out, int frames, void* user) {
  static_cast<Mixer*>(user)->Render(static_cast<int16_t*>(out), frames);
}

}  // namespace

int OpenSoundOutput(Mixer* mixer) {
  platform::AudioStreamFormat format{2, mixer->rate(), 16};
  g_output_stream = platform::OpenAudioStream(format, 0, RenderCallback, mixer);
  if (g_output_stream < 0) return -1;
  // A stream that opened but whose device does not play is closed again, so a -1 leaves no stream
  // open.
  if (!platform::AudioDevicePlaying()) {
    CloseSoundOutput();
    return -1;
  }
  return 0;
}

void CloseSoundOutput() {
  if (g_output_stream >= 0) platform::CloseAudioStream(g_output_stream);
  g_output_stream = -1;
}

}  // namespace temlo
