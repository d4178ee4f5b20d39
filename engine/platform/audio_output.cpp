// The generic audio output: the stream table, format conversion, resampling and the mix. The
// device itself is the backend's (sdl/sdl_audio.cpp, headless/headless_audio.cpp).
//
// Locks: `api` serialises opening and closing (streams and the device); `mix` guards the stream
// table while a device mixes. Callbacks run with `mix` held, so removing a stream under `mix`
// guarantees its callback has finished and is never called again. A device is opened and closed
// with `api` held but never `mix`, because closing a device waits for its thread, which may be
// waiting for `mix`.
#include "engine/platform/audio_output.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/platform/audio_device.h"
#include "engine/platform/platform.h"

namespace temlo::platform {
namespace {

// Device frames mixed per step; a larger request is mixed in steps of this size.
constexpr int kMixChunkFrames = 512;
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;
// Source frames a stream may need for one step: at most kMaxRate / kMinRate per device frame,
// plus the frames the interpolation holds back.
constexpr int kMaxSourceFrames = kMixChunkFrames * (kMaxRate / kMinRate) + 4;
constexpr int kDefaultBufferFrames = 1024;

struct Stream {
  bool in_use;                 // slot holds an open stream
  bool paused;                 // callback skipped; the stream is silent
  uint16_t generation;         // bumped at every open, so a stale id names no stream
  AudioStreamFormat format;    // what the callback writes
  AudioStreamCallback callback;
  void* user;
  uint64_t step;               // source frames per device frame, 32.32 fixed point
  uint64_t phase;              // fraction of the way from held[0] to held[1], 32.32 fixed point
  int held_count;              // source frames pulled but not yet passed (at least 1)
  float held[4][2];            // those frames, oldest first, as float stereo
};

struct AudioOutputState {
  std::mutex api;                          // opening and closing
  std::mutex mix;                          // the stream table while mixing
  Stream streams[kMaxAudioStreams];        // the table; slot index is the id's low byte
  int open_count;                          // streams in use
  const AudioDevice* device;               // the backend's device while open, else null
  bool device_playing;                     // the device really plays (not silent)
  int device_rate;                         // frames per second while open, else 0
  float mix_buffer[kMixChunkFrames * 2];   // the step's sum, stereo
  float source[kMaxSourceFrames * 2];      // a stream's frames as float stereo
  unsigned char raw[kMaxSourceFrames * 2 * sizeof(float)];  // a stream's frames as written
};

AudioOutputState& State() {
  static AudioOutputState state;
  return state;
}

bool ValidFormat(const AudioStreamFormat& f) {
  return (f.channels == 1 || f.channels == 2) && f.rate >= kMinRate && f.rate <= kMaxRate &&
         (f.bits == 8 || f.bits == 16 || f.bits == 32);
}

int BytesPerFrame(const AudioStreamFormat& f) { return f.channels * f.bits / 8; }

Stream* FindStream(AudioOutputState& s, int id) {
  if (id < 0) return nullptr;
  int slot = id & 0xFF;
  if (slot >= kMaxAudioStreams) return nullptr;
  Stream& st = s.streams[slot];
  if (!st.in_use || st.generation != static_cast<uint16_t>(id >> 8)) return nullptr;
  return &st;
}

float SampleToFloat(const unsigned char* p, int bits) {
  switch (bits) {
    case 8:
      return (static_cast<int>(*p) - 128) * (1.0f / 128.0f);
    case 16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v * (1.0f / 32768.0f);
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v == v ? v : 0.0f;  // a NaN from a callback would poison the whole mix
    }
  }
}

// Asks the stream's callback for `frames` frames and writes them to `out` as float stereo.
void PullFrames(AudioOutputState& s, Stream& st, float* out, int frames) {
  const int frame_bytes = BytesPerFrame(st.format);
  std::memset(s.raw, st.format.bits == 8 ? 0x80 : 0, static_cast<size_t>(frames) * frame_bytes);
  st.callback(s.raw, frames, st.user);
  const int sample_bytes = st.format.bits / 8;
  for (int i = 0; i < frames; ++i) {
    const unsigned char* p = s.raw + static_cast<size_t>(i) * frame_bytes;
    float left = SampleToFloat(p, st.format.bits);
    float right = st.format.channels == 2 ? SampleToFloat(p + sample_bytes, st.format.bits) : left;
    out[2 * i] = left;
    out[2 * i + 1] = right;
  }
}

// Adds `frames` device frames of the stream to the mix buffer. A stream at the device's rate is
// copied; any other is resampled by linear interpolation between the frames it holds back.
void MixStream(AudioOutputState& s, Stream& st, int frames) {
  if (st.step == (uint64_t{1} << 32)) {
    PullFrames(s, st, s.source, frames);
    for (int i = 0; i < frames * 2; ++i) s.mix_buffer[i] += s.source[i];
    return;
  }
  // Output frame j lies at phase + j * step past held[0]; it needs the frames at its integer
  // position and the one after. The step ends `consumed` frames further on.
  const uint64_t end = st.phase + st.step * static_cast<uint64_t>(frames);
  const int consumed = static_cast<int>(end >> 32);
  const uint64_t last_pos = st.phase + st.step * static_cast<uint64_t>(frames - 1);
  const int needed = std::max(consumed, static_cast<int>(last_pos >> 32) + 1) + 1;
  std::memcpy(s.source, st.held, sizeof(float) * 2 * st.held_count);
  if (needed > st.held_count) {
    PullFrames(s, st, s.source + 2 * st.held_count, needed - st.held_count);
  }
  const int available = std::max(needed, st.held_count);
  uint64_t pos = st.phase;
  for (int j = 0; j < frames; ++j, pos += st.step) {
    const int i = static_cast<int>(pos >> 32);
    const float f = static_cast<float>(pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
    for (int c = 0; c < 2; ++c) {
      const float a = s.source[2 * i + c];
      const float b = s.source[2 * (i + 1) + c];
      s.mix_buffer[2 * j + c] += a + (b - a) * f;
    }
  }
  st.held_count = available - consumed;
  std::memcpy(st.held, s.source + 2 * consumed, sizeof(float) * 2 * st.held_count);
  st.phase = end & 0xFFFFFFFFu;
}

}  // namespace

void MixAudioOutput(int16_t* out, int frames) {
  AudioOutputState& s = State();
  std::lock_guard<std::mutex> lock(s.mix);
  while (frames > 0) {
    const int n = std::min(frames, kMixChunkFrames);
    std::fill_n(s.mix_buffer, n * 2, 0.0f);
    for (Stream& st : s.streams) {
      if (st.in_use && !st.paused) MixStream(s, st, n);
    }
    // The same scale as the 16-bit input (1/32768), so that a 16-bit stream playing alone comes
    // out bit for bit.
    for (int i = 0; i < n * 2; ++i) {
      const float v = std::clamp(s.mix_buffer[i] * 32768.0f, -32768.0f, 32767.0f);
      out[i] = static_cast<int16_t>(v < 0 ? v - 0.5f : v + 0.5f);
    }
    out += n * 2;
    frames -= n;
  }
}

int OpenAudioStream(const AudioStreamFormat& format, int latency_ms, AudioStreamCallback callback,
                    void* user) {
  if (!ValidFormat(format) || callback == nullptr) return -1;
  AudioOutputState& s = State();
  std::lock_guard<std::mutex> api(s.api);
  int slot = 0;
  while (slot < kMaxAudioStreams && s.streams[slot].in_use) ++slot;
  if (slot == kMaxAudioStreams) return -1;

  if (s.device == nullptr) {
    // The first stream chooses the device's rate; its latency wish the buffer, rounded to a power
    // of two between 256 and 8192 frames.
    int buffer_frames = kDefaultBufferFrames;
    if (latency_ms > 0) {
      const int64_t wanted = static_cast<int64_t>(latency_ms) * format.rate / 1000;
      buffer_frames = 256;
      while (buffer_frames < wanted && buffer_frames < 8192) buffer_frames *= 2;
    }
    const AudioDevice& device = IsHeadless() ? HeadlessAudioDevice() : SdlAudioDevice();
    s.device_rate = format.rate;
    s.device_playing = device.open(format.rate, buffer_frames);
    s.device = &device;
  }

  std::lock_guard<std::mutex> mix(s.mix);
  Stream& st = s.streams[slot];
  const uint16_t generation = static_cast<uint16_t>((st.generation + 1) & 0x7FFF);
  st = Stream{};
  st.in_use = true;
  st.generation = generation;
  st.format = format;
  st.callback = callback;
  st.user = user;
  st.step = (static_cast<uint64_t>(format.rate) << 32) / static_cast<uint64_t>(s.device_rate);
  st.held_count = 1;  // one silent frame to interpolate from
  ++s.open_count;
  return (generation << 8) | slot;
}

void CloseAudioStream(int stream) {
  AudioOutputState& s = State();
  std::lock_guard<std::mutex> api(s.api);
  {
    std::lock_guard<std::mutex> mix(s.mix);
    Stream* st = FindStream(s, stream);
    if (st == nullptr) return;
    st->in_use = false;
    st->callback = nullptr;
    st->user = nullptr;
    --s.open_count;
  }
  if (s.open_count == 0 && s.device != nullptr) {
    s.device->close();
    s.device = nullptr;
    s.device_playing = false;
    s.device_rate = 0;
  }
}

void SetAudioStreamPaused(int stream, bool paused) {
  AudioOutputState& s = State();
  std::lock_guard<std::mutex> mix(s.mix);
  if (Stream* st = FindStream(s, stream)) st->paused = paused;
}

int OpenAudioStreamCount() {
  AudioOutputState& s = State();
  std::lock_guard<std::mutex> api(s.api);
  return s.open_count;
}

bool AudioDevicePlaying() {
  AudioOutputState& s = State();
  std::lock_guard<std::mutex> api(s.api);
  return s.device_playing;
}

int AudioDeviceRate() {
  AudioOutputState& s = State();
  std::lock_guard<std::mutex> api(s.api);
  return s.device_rate;
}

std::string AudioDriverName() {
  AudioOutputState& s = State();
  std::lock_guard<std::mutex> api(s.api);
  const char* name = s.device && s.device_playing && s.device->driver ? s.device->driver() : nullptr;
  return name ? name : "";
}

}  // namespace temlo::platform
