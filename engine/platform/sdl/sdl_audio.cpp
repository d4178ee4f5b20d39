// The SDL backend's audio device: one SDL audio device playing the mix, stereo 16-bit, pulled by
// SDL's audio thread. SDL converts to whatever the hardware takes. When the audio subsystem or
// the device cannot start (no sound hardware, no server), the device reports that it plays
// nothing and the output runs silent.
#include <SDL.h>

#include "engine/platform/audio_device.h"

namespace temlo::platform {
namespace {

SDL_AudioDeviceID g_device = 0;  // the open device, 0 when none

void SDLCALL FillDeviceBuffer(void*, Uint8* stream, int len) {
  MixAudioOutput(reinterpret_cast<int16_t*>(stream), len / 4);
}

bool OpenDevice(int rate, int buffer_frames) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(buffer_frames);
  want.callback = FillDeviceBuffer;
  SDL_AudioSpec have{};
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void CloseDevice() {
  if (g_device == 0) return;
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const char* Driver() { return g_device != 0 ? SDL_GetCurrentAudioDriver() : nullptr; }

}  // namespace

const AudioDevice& SdlAudioDevice() {
  static const AudioDevice device{"sdl", OpenDevice, CloseDevice, Driver};
  return device;
}

}  // namespace temlo::platform
