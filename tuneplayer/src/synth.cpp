// The synthesiser: sequencer and voices.
#include "tuneplayer/src/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tuneplayer/src/tune_parser.h"

namespace tuneplayer {
namespace {

enum Stage : uint8_t { kAttack, kDecay, kSustain, kRelease };

// Below this level a fading voice is silent and its slot is free again (-80 dB).
constexpr float kSilentLevel = 1e-4f;
// Decays and releases are timed to fall by 60 dB.
constexpr double kFadeTarget = 0.001;
// The oscillator's pitch (sweep, vibrato) is updated every this many samples.
constexpr int kPitchBlock = 32;
// The highest oscillator frequency as a part of the rate, kept under half the rate.
constexpr float kMaxStep = 0.45f;

float FadeCoeff(double samples) {
  return static_cast<float>(std::exp(std::log(kFadeTarget) / std::max(samples, 1.0)));
}

// The step response correction for a unit jump at phase 0 (polynomial band-limited step): the
// naive wave's jump is smoothed over one sample on each side of the edge, which takes away most
// of the aliasing of square and saw waves.
inline float PolyBlep(float t, float dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0f;
  }
  if (t > 1.0f - dt) {
    t = (t - 1.0f) / dt;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

// sin(2 pi x) for x in [0, 1), by a polynomial (error below 1e-5).
inline float SineCycle(float x) {
  float z = x < 0.5f ? x : x - 1.0f;            // (-0.5, 0.5)
  if (z > 0.25f) z = 0.5f - z;                  // fold into [-0.25, 0.25]
  if (z < -0.25f) z = -0.5f - z;
  const float a = z * 6.28318530718f;           // [-pi/2, pi/2]
  const float a2 = a * a;
  return a * (1.0f + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880)))));
}

inline uint32_t NextNoise(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

VoiceParams MakeParams(const Instrument& ins, int rate) {
  const double per_ms = rate / 1000.0;
  VoiceParams p{};
  p.wave = ins.wave;
  p.duty = ins.duty;
  p.square_offset = 2.0f * ins.duty - 1.0f;
  p.square_scale = 1.0f / (1.0f + std::fabs(p.square_offset));
  p.attack_step = static_cast<float>(1.0 / (std::max(ins.attack_ms, 1.0f) * per_ms));
  p.decay_coeff = FadeCoeff(std::max(ins.decay_ms, 1.0f) * per_ms);
  p.sustain = ins.sustain;
  p.release_coeff = FadeCoeff(std::max(ins.release_ms, 2.0f) * per_ms);
  p.gain_left = ins.volume * std::min(1.0f, 1.0f - ins.pan);
  p.gain_right = ins.volume * std::min(1.0f, 1.0f + ins.pan);
  p.sweep = ins.sweep;
  p.sweep_samples = static_cast<float>(std::max(ins.sweep_ms * per_ms, 1.0));
  p.vibrato_depth = ins.vibrato_cents / 100.0f;
  p.vibrato_step = static_cast<float>(ins.vibrato_hz / rate);
  p.vibrato_delay = static_cast<float>(ins.vibrato_delay_ms * per_ms);
  return p;
}

// The oscillator's cycles per sample at `age` samples into the note: the note's pitch moved by
// the sweep and the vibrato.
float PitchStep(const Voice& v, int64_t age) {
  const VoiceParams& p = v.params;
  float semitones = 0.0f;
  if (p.sweep != 0.0f) {
    semitones += p.sweep * std::min(1.0f, static_cast<float>(age) / p.sweep_samples);
  }
  if (p.vibrato_depth > 0.0f && age > p.vibrato_delay) {
    const float cycles = (static_cast<float>(age) - p.vibrato_delay) * p.vibrato_step;
    semitones += p.vibrato_depth * SineCycle(cycles - std::floor(cycles));
  }
  float step = semitones == 0.0f ? v.base_step : v.base_step * std::exp2(semitones / 12.0f);
  return std::min(step, kMaxStep);
}

// Advances the envelope by one sample; false once the voice has fallen silent.
inline bool StepEnvelope(Voice& v) {
  const VoiceParams& p = v.params;
  switch (v.stage) {
    case kAttack:
      v.level += p.attack_step;
      if (v.level >= 1.0f) {
        v.level = 1.0f;
        v.stage = kDecay;
      }
      break;
    case kDecay:
      v.level = p.sustain + (v.level - p.sustain) * p.decay_coeff;
      if (v.level - p.sustain < kSilentLevel) {
        v.level = p.sustain;
        v.stage = kSustain;
        if (p.sustain < kSilentLevel) return false;
      }
      break;
    case kSustain:
      break;
    default:
      v.level *= p.release_coeff;
      if (v.level < kSilentLevel) return false;
      break;
  }
  if (v.gate_left > 0 && --v.gate_left == 0) v.stage = kRelease;
  return true;
}

// Renders one voice for `n` samples at a fixed pitch step, added into the stereo buffer.
template <Wave W>
void RenderSpan(Voice& v, float step, float* out, int n) {
  const VoiceParams& p = v.params;
  float phase = v.phase;
  for (int i = 0; i < n; ++i) {
    if (!StepEnvelope(v)) {
      v.active = false;
      break;
    }
    float s;
    if constexpr (W == Wave::kSquare) {
      s = phase < p.duty ? 1.0f : -1.0f;
      s += PolyBlep(phase, step);
      float fall = phase - p.duty;
      if (fall < 0.0f) fall += 1.0f;
      s -= PolyBlep(fall, step);
      s = (s - p.square_offset) * p.square_scale;
    } else if constexpr (W == Wave::kSaw) {
      float t = phase + 0.5f;  // starts at its zero crossing
      if (t >= 1.0f) t -= 1.0f;
      s = 2.0f * t - 1.0f - PolyBlep(t, step);
    } else if constexpr (W == Wave::kTriangle) {
      float t = phase + 0.25f;  // starts at its zero crossing, rising
      if (t >= 1.0f) t -= 1.0f;
      s = 1.0f - 4.0f * std::fabs(t - 0.5f);
    } else if constexpr (W == Wave::kSine) {
      s = SineCycle(phase);
    } else {
      s = v.noise_value;
    }
    if constexpr (W == Wave::kNoise) {
      // The held value changes eight times per cycle of the note: high notes hiss, low ones
      // rumble.
      phase += std::min(step * 8.0f, 1.0f);
      if (phase >= 1.0f) {
        phase -= 1.0f;
        v.noise_value = static_cast<float>(NextNoise(&v.noise_state) >> 8) * (2.0f / 16777216.0f) - 1.0f;
      }
    } else {
      phase += step;
      if (phase >= 1.0f) phase -= 1.0f;
    }
    const float a = s * v.level * v.velocity;
    out[2 * i] += a * p.gain_left;
    out[2 * i + 1] += a * p.gain_right;
    ++v.age;
  }
  v.phase = phase;
}

void RenderVoice(Voice& v, float* out, int frames) {
  for (int done = 0; done < frames && v.active;) {
    // Blocks are counted from the note's start, so that the pitch changes at the same samples
    // however the rendering is split into calls.
    const int into_block = static_cast<int>(v.age % kPitchBlock);
    const int n = std::min(kPitchBlock - into_block, frames - done);
    const float step = PitchStep(v, v.age - into_block);
    float* o = out + 2 * done;
    switch (v.params.wave) {
      case Wave::kSquare: RenderSpan<Wave::kSquare>(v, step, o, n); break;
      case Wave::kTriangle: RenderSpan<Wave::kTriangle>(v, step, o, n); break;
      case Wave::kSaw: RenderSpan<Wave::kSaw>(v, step, o, n); break;
      case Wave::kSine: RenderSpan<Wave::kSine>(v, step, o, n); break;
      case Wave::kNoise: RenderSpan<Wave::kNoise>(v, step, o, n); break;
    }
    done += n;
  }
}

}  // namespace

Synth::Synth(int rate) : rate_(rate) {
  // Fast enough to fall from full level to silence within kQuickFadeMs.
  quick_fade_coeff_ = FadeCoeff(kQuickFadeMs * rate / 1000.0 * std::log(kFadeTarget) /
                                std::log(kSilentLevel));
  std::memset(voices_, 0, sizeof voices_);
}

void Synth::FadeAll() {
  for (Voice& v : voices_) {
    if (!v.active) continue;
    v.stage = kRelease;
    v.gate_left = 0;
    v.params.release_coeff = std::min(v.params.release_coeff, quick_fade_coeff_);
  }
}

void Synth::SetTune(const Tune* tune, bool loop) {
  FadeAll();
  playing_ = false;
  position_ = 0;
  tune_ = tune;
  params_.clear();
  tracks_.clear();
  length_samples_ = loop_sample_ = 0;
  if (tune == nullptr) return;
  loop_ = loop && tune->loops;
  length_samples_ = TickToSample(*tune, tune->length, rate_);
  loop_sample_ = TickToSample(*tune, tune->loop_tick, rate_);
  for (const Instrument& ins : tune->instruments) params_.push_back(MakeParams(ins, rate_));
  const size_t channels = std::min<size_t>(tune->channels.size(), kMaxChannels);
  tracks_.resize(channels);
  for (size_t c = 0; c < channels; ++c) {
    Track& t = tracks_[c];
    for (const Note& n : tune->channels[c].notes) {
      const int64_t start = TickToSample(*tune, n.start, rate_);
      const int64_t end = TickToSample(*tune, n.start + n.gate, rate_);
      t.notes.push_back({start, std::max<int64_t>(1, end - start), n.key, n.velocity, n.instrument});
    }
    t.loop_next = FirstNoteAt(t, loop_sample_);
    t.next = 0;
  }
}

size_t Synth::FirstNoteAt(const Track& t, int64_t sample) const {
  return static_cast<size_t>(
      std::lower_bound(t.notes.begin(), t.notes.end(), sample,
                       [](const ScheduledNote& n, int64_t s) { return n.start < s; }) -
      t.notes.begin());
}

void Synth::Start(int64_t sample) {
  FadeAll();
  playing_ = false;
  if (tune_ == nullptr) return;
  sample = std::max<int64_t>(sample, 0);
  if (sample >= length_samples_) {
    if (!loop_) return;
    sample = loop_sample_ + (sample - loop_sample_) % (length_samples_ - loop_sample_);
  }
  position_ = sample;
  for (Track& t : tracks_) t.next = FirstNoteAt(t, sample);
  playing_ = true;
}

void Synth::Stop() {
  FadeAll();
  playing_ = false;
}

bool Synth::Sounding() const {
  if (playing_) return true;
  for (const Voice& v : voices_) {
    if (v.active) return true;
  }
  return false;
}

void Synth::NoteOn(int channel, const ScheduledNote& note) {
  // A free voice of the channel, else the quietest one.
  Voice* voice = nullptr;
  for (int k = 0; k < kVoicesPerChannel; ++k) {
    Voice& v = voices_[channel * kVoicesPerChannel + k];
    if (!v.active) {
      voice = &v;
      break;
    }
    if (voice == nullptr || v.level < voice->level) voice = &v;
  }
  Voice& v = *voice;
  v.active = true;
  v.stage = kAttack;
  v.level = 0.0f;
  v.phase = 0.0f;
  v.base_step = static_cast<float>(440.0 * std::exp2((note.key - 69) / 12.0) / rate_);
  v.gate_left = note.gate;
  v.age = 0;
  v.velocity = note.velocity;
  v.noise_state = (0x9E3779B9u ^ static_cast<uint32_t>(note.key) * 2654435761u) | 1u;
  v.noise_value = 0.0f;
  v.params = params_[static_cast<size_t>(note.instrument)];
}

void Synth::RenderVoices(float* stereo, int frames) {
  for (Voice& v : voices_) {
    if (v.active) RenderVoice(v, stereo, frames);
  }
}

void Synth::Render(float* stereo, int frames) {
  std::fill_n(stereo, static_cast<size_t>(frames) * 2, 0.0f);
  while (frames > 0) {
    int span = frames;
    if (playing_) {
      // Start the notes due now, then render up to the next note or the end of the tune.
      int64_t next_event = length_samples_;
      for (size_t c = 0; c < tracks_.size(); ++c) {
        Track& t = tracks_[c];
        while (t.next < t.notes.size() && t.notes[t.next].start <= position_) {
          NoteOn(static_cast<int>(c), t.notes[t.next++]);
        }
        if (t.next < t.notes.size()) next_event = std::min(next_event, t.notes[t.next].start);
      }
      span = static_cast<int>(std::min<int64_t>(frames, next_event - position_));
    }
    RenderVoices(stereo, span);
    stereo += 2 * span;
    frames -= span;
    if (!playing_) continue;
    position_ += span;
    if (position_ >= length_samples_) {
      if (loop_) {
        position_ = loop_sample_;
        for (Track& t : tracks_) t.next = t.loop_next;
      } else {
        playing_ = false;
      }
    }
  }
}

}  // namespace tuneplayer
