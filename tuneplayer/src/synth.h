// The synthesiser: plays a Tune into float stereo frames at a fixed rate.
//
// Each channel has a few voices, so that a note's release rings on under the next note. A voice
// is one oscillator (square with band-limited edges, saw with a band-limited ramp, triangle, sine
// or sample-and-hold noise) shaped by an attack-decay-sustain-release envelope, with an optional
// pitch sweep and vibrato, scaled by note velocity, instrument volume and pan.
//
// Click-free by construction: every note starts from silence (attack of at least 1 ms), every
// release takes at least 2 ms, and stopping or changing the tune makes the sounding voices fade
// out over 10 ms instead of cutting them. Looping jumps the time line back to the loop point
// while the voices ring on, so the seam sounds like the music going on.
//
// Nothing here allocates while rendering; SetTune does, on the caller's thread. Not thread-safe:
// the player serialises calls.
#pragma once

#include <cstdint>
#include <vector>

#include "tuneplayer/src/tune.h"

namespace tuneplayer {

constexpr int kVoicesPerChannel = 4;
// How long stopped or replaced voices take to fade out.
constexpr int kQuickFadeMs = 10;

// An instrument's settings turned into per-sample quantities at one rate.
struct VoiceParams {
  Wave wave;
  float duty;             // square: high part of the cycle
  float square_offset;    // square: its mean, removed so notes carry no offset
  float square_scale;     // square: brings the peak back to 1 after the offset is removed
  float attack_step;      // level gained per sample during the attack
  float decay_coeff;      // per-sample factor on the distance to the sustain level
  float sustain;
  float release_coeff;    // per-sample factor on the level during the release
  float gain_left, gain_right;  // volume and pan
  float sweep;            // semitones moved over sweep_samples
  float sweep_samples;
  float vibrato_depth;    // semitones
  float vibrato_step;     // vibrato cycles per sample
  float vibrato_delay;    // samples before the vibrato starts
};

struct Voice {
  bool active;
  uint8_t stage;          // attack, decay, sustain, release
  float level;            // envelope level, 0..1
  float phase;            // oscillator phase, 0..1
  float base_step;        // oscillator cycles per sample at the note's own pitch
  int64_t gate_left;      // samples until the note is released (0: released)
  int64_t age;            // samples since the note started
  float velocity;
  uint32_t noise_state;   // noise generator
  float noise_value;      // noise: the value being held
  VoiceParams params;
};

class Synth {
 public:
  explicit Synth(int rate);

  // Plays `tune` from now on (null: no tune); the sequencer stops and the voices still sounding
  // fade out. `loop`: at its end the tune goes on from its loop point, if it has one.
  // The tune must stay alive and unchanged until the next SetTune.
  void SetTune(const Tune* tune, bool loop);
  // Starts the tune at a sample position (from the start of the tune; past its end: from the
  // loop point, or nothing for a tune that does not loop). Voices still sounding fade out.
  void Start(int64_t sample);
  // Stops the sequencer; sounding voices fade out.
  void Stop();
  // Writes `frames` stereo frames.
  void Render(float* stereo, int frames);

  bool Playing() const { return playing_; }
  // Playing or still fading out.
  bool Sounding() const;
  int rate() const { return rate_; }
  // Position of the sequencer in the tune, in samples.
  int64_t position() const { return position_; }
  int64_t length_samples() const { return length_samples_; }
  int64_t loop_sample() const { return loop_sample_; }

 private:
  struct ScheduledNote {
    int64_t start;    // sample
    int64_t gate;     // samples held (at least 1)
    int key;
    float velocity;
    int instrument;
  };
  struct Track {
    std::vector<ScheduledNote> notes;
    size_t next;          // next note to start
    size_t loop_next;     // the first note at or after the loop point
  };

  void NoteOn(int channel, const ScheduledNote& note);
  void FadeAll();
  void RenderVoices(float* stereo, int frames);
  size_t FirstNoteAt(const Track& t, int64_t sample) const;

  int rate_;
  const Tune* tune_ = nullptr;
  bool loop_ = false;                   // the tune goes on from its loop point at its end
  bool playing_ = false;                // the sequencer runs
  int64_t position_ = 0;                // sequencer time, samples
  int64_t length_samples_ = 0;
  int64_t loop_sample_ = 0;
  float quick_fade_coeff_;
  std::vector<VoiceParams> params_;     // per instrument of the tune
  std::vector<Track> tracks_;           // per channel of the tune
  Voice voices_[16 * kVoicesPerChannel];
};

}  // namespace tuneplayer
