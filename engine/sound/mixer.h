// The mixer: the engine's sound device. It holds sound buffers of PCM in their own format and
// mixes every playing one into the stereo 16-bit output at the device rate.
//
// - A buffer owns sample memory; a duplicate shares it (no copy) and has its own play cursor,
//   looping flag and volume. The memory goes when the last buffer using it is released.
// - Play, stop, status (playing, looping), play cursor, cursor setting, and volume in hundredths
//   of a decibel (-10000..0) applied as a gain of 10^(level / 2000).
// - Lock hands out up to two regions (the second when the locked span wraps round the end), so
//   a ring buffer can be written ahead of its play cursor while it plays.
// - Each buffer is resampled from its own rate to the device rate by linear interpolation.
// - No clicks: a start fades in, a stop fades the sound out from where it stopped, and a volume
//   change slides, each over at most kMixerRampFrames output frames. A stopped buffer reports
//   "not playing" and keeps its cursor at once; only its short fade-out tail is still heard.
// - The sum of all buffers is clipped to 16 bits, never wrapped.
//
// Render() is the whole mixing step: it renders N output frames and moves the play cursors, so
// the mixer can be driven offline (tests, benchmarks) or by the platform audio output. Every
// operation takes the mixer's lock, so buffers may be used while another thread renders.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sound/pcm_format.h"

namespace temlo {

// Buffer capability flags and status bits (the values the engine's callers pass and test).
constexpr unsigned kBufferCapsPrimary = 0x00001;
constexpr unsigned kBufferCapsStatic = 0x00002;
constexpr unsigned kBufferCapsCtrlFrequency = 0x00020;
constexpr unsigned kBufferCapsCtrlPan = 0x00040;
constexpr unsigned kBufferCapsCtrlVolume = 0x00080;
constexpr unsigned kBufferCapsGlobalFocus = 0x08000;
constexpr unsigned kBufferCapsGetCurrentPosition2 = 0x10000;
constexpr int kBufferStatusPlaying = 0x1;
constexpr int kBufferStatusLooping = 0x4;
constexpr int kMinBufferVolume = -10000;

// Device capability flags.
constexpr unsigned kDeviceCapsPrimaryMono = 0x01;
constexpr unsigned kDeviceCapsPrimaryStereo = 0x02;
constexpr unsigned kDeviceCapsPrimary8Bit = 0x04;
constexpr unsigned kDeviceCapsPrimary16Bit = 0x08;
constexpr unsigned kDeviceCapsSecondaryMono = 0x100;
constexpr unsigned kDeviceCapsSecondaryStereo = 0x200;
constexpr unsigned kDeviceCapsSecondary8Bit = 0x400;
constexpr unsigned kDeviceCapsSecondary16Bit = 0x800;

struct MixerCaps {
  unsigned flags;
  int min_secondary_rate;
  int max_secondary_rate;
  int total_hardware_memory;  // bytes of sound memory on a card; 0: everything is mixed in software
  int free_hardware_memory;
};

constexpr int kMixerRampFrames = 64;  // output frames of a fade (1.5 ms at 44.1 kHz)

struct MixerBuffer;

class Mixer {
 public:
  // A device rendering stereo 16-bit frames at `rate` frames per second.
  explicit Mixer(int rate);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  MixerCaps Caps() const;
  int rate() const { return rate_; }
  // The output rate follows the primary format's rate (within the device's range).
  int SetPrimaryFormat(const PcmFormat& format);
  PcmFormat primary_format() const { return primary_; }

  // A buffer of `bytes` bytes of PCM in `format` (8, 16, 24 or 32-bit integer samples, 1 to 8
  // channels), silent at first; null for a format or size it cannot hold.
  MixerBuffer* CreateBuffer(const PcmFormat& format, int bytes, unsigned caps);
  // A second buffer over the same sample memory: stopped, cursor 0, full volume.
  MixerBuffer* Duplicate(MixerBuffer* buffer);
  void Release(MixerBuffer* buffer);

  // All return 0, or -1 for a null buffer or an argument out of range.
  int Lock(MixerBuffer* buffer, int offset, int bytes, void** region1, int* size1, void** region2,
           int* size2);
  int Unlock(MixerBuffer* buffer, void* region1, int size1, void* region2, int size2);
  int Play(MixerBuffer* buffer, bool looping);
  int Stop(MixerBuffer* buffer);
  int GetStatus(MixerBuffer* buffer, int* status);
  // Play cursor and write cursor (a short way ahead of it), in bytes.
  int GetCurrentPosition(MixerBuffer* buffer, int* play, int* write);
  int SetCurrentPosition(MixerBuffer* buffer, int position);
  int SetVolume(MixerBuffer* buffer, int level);
  int GetVolume(MixerBuffer* buffer, int* level);

  // Renders `frames` stereo frames (interleaved left, right) and moves every play cursor.
  void Render(int16_t* out, int frames);

 private:
  void RenderLocked(int frames);
  // Mixes the fade-out of what the buffer plays now, to be heard over the next renders.
  void BeginFadeLocked(MixerBuffer* buffer);

  mutable std::mutex lock_;
  int rate_;
  PcmFormat primary_;
  std::vector<MixerBuffer*> buffers_;  // every buffer not yet released
  std::vector<float> mix_;             // the float sum of one render call
};

}  // namespace temlo
