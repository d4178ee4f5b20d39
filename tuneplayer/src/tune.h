// A tune as the parser leaves it and the synthesiser plays it: a tempo, instruments, and for each
// channel its notes on one time line measured in ticks (480 to a quarter note), with repeats
// unrolled and ties joined.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tuneplayer {

constexpr int kTicksPerQuarter = 480;
constexpr int kTicksPerWhole = kTicksPerQuarter * 4;

enum class Wave { kSquare, kTriangle, kSaw, kSine, kNoise };

struct Instrument {
  std::string name;
  Wave wave = Wave::kSquare;
  float volume = 0.5f;          // 0..1
  float pan = 0.0f;             // -1 left .. 1 right
  float attack_ms = 5.0f;       // from silence to full level
  float decay_ms = 100.0f;      // from full level to 60 dB nearer the sustain level
  float sustain = 0.7f;         // level held while the note is held, 0..1
  float release_ms = 50.0f;     // from the level at note end to 60 dB below it
  float duty = 0.5f;            // square: the part of each cycle spent high
  float sweep = 0.0f;           // semitones the pitch moves from the note's own ...
  float sweep_ms = 100.0f;      // ... over this time, then stays
  float vibrato_cents = 0.0f;   // vibrato depth
  float vibrato_hz = 5.0f;      // vibrato speed
  float vibrato_delay_ms = 0.0f;  // held notes start their vibrato after this
};

struct Note {
  int64_t start;      // tick the note starts at
  int64_t gate;       // ticks it is held before it is released (at least 1)
  int key;            // semitone number: 60 is middle C (octave 4), 69 the 440 Hz A
  float velocity;     // 0..1
  int instrument;     // index into Tune::instruments
};

struct Channel {
  std::string name;
  std::vector<Note> notes;  // in start order
  int64_t length;           // ticks up to the end of its last note or rest
};

struct Tune {
  int tempo = 120;               // quarter notes per minute
  int bar_ticks = kTicksPerWhole;  // ticks in one bar of the meter
  bool loops = true;             // plays on from loop_tick when it reaches length
  int64_t loop_tick = 0;         // where the loop starts
  int64_t length = 0;            // ticks: the longest channel
  std::vector<Instrument> instruments;
  std::vector<Channel> channels;
};

// The sample a tick falls on at `rate` frames per second.
inline int64_t TickToSample(const Tune& tune, int64_t tick, int rate) {
  return tick * rate * 60 / (static_cast<int64_t>(tune.tempo) * kTicksPerQuarter);
}

}  // namespace tuneplayer
