// The mixer: sound buffers, their play cursors and the mixing step.
#include "engine/sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/alloc.h"

namespace temlo {

// Sample memory, shared by a buffer and its duplicates.
struct SampleMemory {
  uint8_t* data;
  int size;
  int users;  // buffers using it
};

// One sound being heard: where it is, how loud, and whether it wraps at the end.
struct Voice {
  uint64_t position;  // sample frames, 32.32 fixed point
  float gain;         // linear gain now; slides towards the target
  bool looping;
};

struct MixerBuffer {
  SampleMemory* memory;
  PcmFormat format;
  int frames;     // whole sample frames in the memory
  unsigned caps;
  uint64_t step;  // source frames per output frame, 32.32 fixed point
  bool playing;
  Voice voice;    // the playing sound (its position is the play cursor, also while stopped)
  // The fade-out tail of the last stop or jump, mixed when the fade began: the sample memory
  // may be rewritten by its owner as soon as the buffer stops, while the tail is still heard.
  bool fading;
  int tail_used;  // output frames of the tail already heard
  float tail[2 * kMixerRampFrames];
  int level;      // volume in hundredths of a decibel
  float target;   // the gain of that level
};

namespace {

constexpr float kRampStep = 1.0f / kMixerRampFrames;
constexpr int kWriteLeadMs = 10;

float GainOf(int level) {
  return level <= kMinBufferVolume ? 0.0f : static_cast<float>(std::pow(10.0, level / 2000.0));
}

uint64_t StepOf(uint32_t source_rate, int output_rate) {
  return (static_cast<uint64_t>(source_rate) << 32) / static_cast<uint64_t>(output_rate);
}

// One sample in the scale of 16-bit PCM.
template <int Bytes>
inline float SampleAt(const uint8_t* p) {
  if constexpr (Bytes == 1) return static_cast<float>((p[0] - 128) * 256);
  if constexpr (Bytes == 2) return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8)));
  if constexpr (Bytes == 3) {
    int32_t v = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[2]) << 24));
    return static_cast<float>(v) * (1.0f / 65536.0f);
  }
  if constexpr (Bytes == 4) {
    int32_t v = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    return static_cast<float>(v) * (1.0f / 65536.0f);
  }
  return 0.0f;
}

// Left and right of one frame: mono goes to both sides; of more than two channels the even ones
// go left and the odd ones right.
template <int Bytes, int Channels>
inline void FrameAt(const uint8_t* data, int frame, int channels, float* l, float* r) {
  if constexpr (Channels == 1) {
    *l = *r = SampleAt<Bytes>(data + static_cast<size_t>(frame) * Bytes);
  } else if constexpr (Channels == 2) {
    const uint8_t* p = data + static_cast<size_t>(frame) * 2 * Bytes;
    *l = SampleAt<Bytes>(p);
    *r = SampleAt<Bytes>(p + Bytes);
  } else {
    const uint8_t* p = data + static_cast<size_t>(frame) * channels * Bytes;
    float sum[2] = {0, 0};
    for (int c = 0; c < channels; ++c) sum[c & 1] += SampleAt<Bytes>(p + c * Bytes);
    *l = sum[0] / static_cast<float>((channels + 1) / 2);
    *r = sum[1] / static_cast<float>(channels / 2);
  }
}

// Mixes `frames` output frames of a voice into mix, sliding its gain towards target. Returns
// false when a voice that does not loop ran past its last frame.
template <int Bytes, int Channels>
bool MixVoice(const MixerBuffer& b, Voice& v, float target, float* mix, int frames) {
  const uint8_t* data = b.memory->data;
  const int count = b.frames;
  const int channels = b.format.channels;
  const uint64_t end = static_cast<uint64_t>(count) << 32;
  uint64_t pos = v.position;
  float gain = v.gain;
  bool alive = true;
  for (int k = 0; k < frames; ++k) {
    if (pos >= end) {
      if (!v.looping) {
        alive = false;
        break;
      }
      pos %= end;
    }
    int i = static_cast<int>(pos >> 32);
    int next = i + 1 < count ? i + 1 : (v.looping ? 0 : i);
    float frac = static_cast<float>(static_cast<uint32_t>(pos)) * (1.0f / 4294967296.0f);
    float l0, r0, l1, r1;
    FrameAt<Bytes, Channels>(data, i, channels, &l0, &r0);
    FrameAt<Bytes, Channels>(data, next, channels, &l1, &r1);
    if (gain != target) {
      gain = gain < target ? std::min(gain + kRampStep, target) : std::max(gain - kRampStep, target);
    }
    mix[2 * k] += (l0 + (l1 - l0) * frac) * gain;
    mix[2 * k + 1] += (r0 + (r1 - r0) * frac) * gain;
    pos += b.step;
  }
  v.position = pos;
  v.gain = gain;
  return alive;
}

using MixFunction = bool (*)(const MixerBuffer&, Voice&, float, float*, int);

template <int Bytes>
MixFunction PickChannels(int channels) {
  if (channels == 1) return MixVoice<Bytes, 1>;
  if (channels == 2) return MixVoice<Bytes, 2>;
  return MixVoice<Bytes, 0>;
}

MixFunction PickMix(const PcmFormat& f) {
  switch (f.block_align / f.channels) {
    case 1: return PickChannels<1>(f.channels);
    case 2: return PickChannels<2>(f.channels);
    case 3: return PickChannels<3>(f.channels);
    default: return PickChannels<4>(f.channels);
  }
}

bool FormatFits(const PcmFormat& f) {
  if (f.format_tag != kFormatTagPcm) return false;
  if (f.channels < 1 || f.channels > kMaxSoundChannels) return false;
  if (f.samples_per_sec < kMinSoundRate || f.samples_per_sec > kMaxSoundRate) return false;
  if (f.block_align == 0 || f.block_align % f.channels != 0) return false;
  int container = f.block_align / f.channels;
  return container >= 1 && container <= 4;
}

}  // namespace

Mixer::Mixer(int rate) : rate_(rate) {
  primary_ = MakePcm16Format(2, static_cast<uint32_t>(rate));
}

Mixer::~Mixer() {
  while (!buffers_.empty()) Release(buffers_.back());
}

MixerCaps Mixer::Caps() const {
  MixerCaps caps{};
  caps.flags = kDeviceCapsPrimaryMono | kDeviceCapsPrimaryStereo | kDeviceCapsPrimary8Bit |
               kDeviceCapsPrimary16Bit | kDeviceCapsSecondaryMono | kDeviceCapsSecondaryStereo |
               kDeviceCapsSecondary8Bit | kDeviceCapsSecondary16Bit;
  caps.min_secondary_rate = static_cast<int>(kMinSoundRate);
  caps.max_secondary_rate = static_cast<int>(kMaxSoundRate);
  return caps;
}

int Mixer::SetPrimaryFormat(const PcmFormat& format) {
  if (!FormatFits(format) || format.channels > 2) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  primary_ = format;
  rate_ = static_cast<int>(format.samples_per_sec);
  for (MixerBuffer* b : buffers_) b->step = StepOf(b->format.samples_per_sec, rate_);
  return 0;
}

MixerBuffer* Mixer::CreateBuffer(const PcmFormat& format, int bytes, unsigned caps) {
  if (!FormatFits(format) || bytes < format.block_align || (caps & kBufferCapsPrimary)) {
    return nullptr;
  }
  auto* memory = static_cast<SampleMemory*>(TEMLO_ALLOC_ZEROED(sizeof(SampleMemory)));
  auto* buffer = static_cast<MixerBuffer*>(TEMLO_ALLOC_ZEROED(sizeof(MixerBuffer)));
  // Silence: 0x80 for unsigned 8-bit samples, 0 otherwise (a zeroed block, which for a large
  // one costs no writing at all: its pages come from the system zeroed).
  const bool unsigned_8bit = format.block_align / format.channels == 1;
  uint8_t* data = static_cast<uint8_t*>(unsigned_8bit ? TEMLO_ALLOC(bytes) : TEMLO_ALLOC_ZEROED(bytes));
  if (!memory || !buffer || !data) {
    TEMLO_FREE(memory);
    TEMLO_FREE(buffer);
    TEMLO_FREE(data);
    return nullptr;
  }
  if (unsigned_8bit) std::memset(data, 0x80, bytes);
  *memory = SampleMemory{data, bytes, 1};
  buffer->memory = memory;
  buffer->format = format;
  buffer->frames = bytes / format.block_align;
  buffer->caps = caps;
  buffer->level = 0;
  buffer->target = 1.0f;
  std::lock_guard<std::mutex> guard(lock_);
  buffer->step = StepOf(format.samples_per_sec, rate_);
  buffers_.push_back(buffer);
  return buffer;
}

MixerBuffer* Mixer::Duplicate(MixerBuffer* source) {
  if (!source) return nullptr;
  auto* buffer = static_cast<MixerBuffer*>(TEMLO_ALLOC_ZEROED(sizeof(MixerBuffer)));
  if (!buffer) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  buffer->memory = source->memory;
  ++buffer->memory->users;
  buffer->format = source->format;
  buffer->frames = source->frames;
  buffer->caps = source->caps;
  buffer->step = source->step;
  buffer->level = 0;
  buffer->target = 1.0f;
  buffers_.push_back(buffer);
  return buffer;
}

void Mixer::Release(MixerBuffer* buffer) {
  if (!buffer) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find(buffers_.begin(), buffers_.end(), buffer);
    if (it == buffers_.end()) return;
    buffers_.erase(it);
  }
  if (--buffer->memory->users == 0) {
    TEMLO_FREE(buffer->memory->data);
    TEMLO_FREE(buffer->memory);
  }
  TEMLO_FREE(buffer);
}

int Mixer::Lock(MixerBuffer* b, int offset, int bytes, void** region1, int* size1, void** region2,
                int* size2) {
  if (!b) return -1;
  int size = b->memory->size;
  if (offset < 0 || offset >= size || bytes <= 0 || bytes > size) return -1;
  int first = std::min(bytes, size - offset);
  *region1 = b->memory->data + offset;
  *size1 = first;
  if (region2) *region2 = first < bytes ? b->memory->data : nullptr;
  if (size2) *size2 = bytes - first;
  if (!region2 && first < bytes) return -1;
  return 0;
}

int Mixer::Unlock(MixerBuffer* b, void* region1, int size1, void* region2, int size2) {
  if (!b || !region1) return -1;
  uint8_t* base = b->memory->data;
  auto* r1 = static_cast<uint8_t*>(region1);
  if (r1 < base || r1 + size1 > base + b->memory->size) return -1;
  if (region2 && (region2 != base || size2 > b->memory->size)) return -1;
  // Taking the lock hands the bytes just written over to the rendering thread.
  std::lock_guard<std::mutex> guard(lock_);
  return 0;
}

void Mixer::BeginFadeLocked(MixerBuffer* b) {
  b->fading = b->voice.gain > 0.0f;
  if (!b->fading) return;
  std::fill(std::begin(b->tail), std::end(b->tail), 0.0f);
  Voice tail = b->voice;
  PickMix(b->format)(*b, tail, 0.0f, b->tail, kMixerRampFrames);
  b->tail_used = 0;
}

int Mixer::Play(MixerBuffer* b, bool looping) {
  if (!b) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  if (!b->playing) {
    b->playing = true;
    b->voice.gain = 0.0f;  // fades in
  }
  b->voice.looping = looping;
  return 0;
}

int Mixer::Stop(MixerBuffer* b) {
  if (!b) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  if (b->playing) {
    b->playing = false;
    BeginFadeLocked(b);
  }
  return 0;
}

int Mixer::GetStatus(MixerBuffer* b, int* status) {
  if (!b) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  *status = b->playing ? kBufferStatusPlaying | (b->voice.looping ? kBufferStatusLooping : 0) : 0;
  return 0;
}

int Mixer::GetCurrentPosition(MixerBuffer* b, int* play, int* write) {
  if (!b) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  int frame = static_cast<int>(b->voice.position >> 32);
  if (frame >= b->frames) frame = 0;
  int at = frame * b->format.block_align;
  if (play) *play = at;
  if (write) {
    int lead = static_cast<int>(b->format.samples_per_sec) * kWriteLeadMs / 1000 * b->format.block_align;
    *write = (at + lead) % (b->frames * b->format.block_align);
  }
  return 0;
}

int Mixer::SetCurrentPosition(MixerBuffer* b, int position) {
  if (!b || position < 0 || position >= b->memory->size) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  if (b->playing) {  // the jump is a stop and a start: fade the old place out
    BeginFadeLocked(b);
    b->voice.gain = 0.0f;
  }
  b->voice.position = static_cast<uint64_t>(position / b->format.block_align) << 32;
  return 0;
}

int Mixer::SetVolume(MixerBuffer* b, int level) {
  if (!b || level < kMinBufferVolume || level > 0) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  b->level = level;
  b->target = GainOf(level);
  return 0;
}

int Mixer::GetVolume(MixerBuffer* b, int* level) {
  if (!b) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  *level = b->level;
  return 0;
}

void Mixer::Render(int16_t* out, int frames) {
  std::lock_guard<std::mutex> guard(lock_);
  RenderLocked(frames);
  for (int i = 0; i < 2 * frames; ++i) {
    out[i] = static_cast<int16_t>(std::lrint(std::clamp(mix_[i], -32768.0f, 32767.0f)));
  }
}

void Mixer::RenderLocked(int frames) {
  mix_.assign(static_cast<size_t>(frames) * 2, 0.0f);
  for (MixerBuffer* b : buffers_) {
    if (b->frames == 0 || (!b->playing && !b->fading)) continue;
    MixFunction mix = PickMix(b->format);
    if (b->fading) {
      int n = std::min(frames, kMixerRampFrames - b->tail_used);
      const float* tail = b->tail + 2 * b->tail_used;
      for (int i = 0; i < 2 * n; ++i) mix_[i] += tail[i];
      b->tail_used += n;
      b->fading = b->tail_used < kMixerRampFrames;
    }
    if (b->playing && !mix(*b, b->voice, b->target, mix_.data(), frames)) {
      b->playing = false;  // ran off its end: stopped, cursor back at the start
      b->voice.position = 0;
    }
  }
}

}  // namespace temlo
