// The contract between the generic audio output (audio_output.cpp) and a backend's device. Only
// the audio output and the backends' audio files include this.
//
// A device plays stereo 16-bit frames at a given rate. It pulls them by calling MixAudioOutput,
// from whatever thread it plays on; the generic output serialises opening and closing, so a
// device's open and close are never called at the same time.
#pragma once

#include <cstdint>

namespace temlo::platform {

struct AudioDevice {
  const char* name;
  // Starts playing at `rate` frames per second with a buffer of about `buffer_frames`. Returns
  // true when sound really goes somewhere, false when the device plays nothing (no hardware):
  // the output then runs silent and no stream fails.
  bool (*open)(int rate, int buffer_frames);
  // Stops playing; once it returns, MixAudioOutput is no longer called by the device.
  void (*close)();
  // The system's sound driver the open device plays through, for the log; null when there is
  // none (a device of its own, or one that plays nothing).
  const char* (*driver)();
};

const AudioDevice& SdlAudioDevice();
const AudioDevice& HeadlessAudioDevice();

// Mixes every running stream into `frames` interleaved stereo frames. Thread-safe.
void MixAudioOutput(int16_t* out, int frames);

}  // namespace temlo::platform
