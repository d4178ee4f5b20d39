// The seven calls: the player's state machine around one synthesiser and one audio stream.
//
// States: not started -> started (no tune) -> tune loaded -> playing -> (stopped: loaded again).
// Every call checks the state it needs and does nothing otherwise, so any order of calls is safe.
//
// Threads: the calls come from the program's thread; the stream callback renders on the audio
// output's thread. Both take `lock`. The calls never hold `lock` while they open or close the
// stream, because the callback already holds the output's lock when it takes `lock`.
#include <tuneplayer/tuneplayer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "engine/platform/audio_output.h"
#include "engine/core/encoding.h"
#include "tuneplayer/src/synth.h"
#include "tuneplayer/src/tune_parser.h"

namespace tuneplayer {
namespace {

constexpr int kChunkFrames = 1024;   // frames rendered per step of the callback
constexpr int kVolumeGlideMs = 20;
constexpr float kMaxVolume = 16.0f;

struct Player {
  std::mutex lock;                  // everything below
  bool ready = false;               // between pxtone_Ready and pxtone_Release
  int stream = -1;                  // the audio output stream, -1 while none
  temlo::platform::AudioStreamFormat format{};
  bool loop = true;                 // tunes go on from their loop point
  std::unique_ptr<Synth> synth;     // while ready
  std::unique_ptr<Tune> tune;       // the loaded tune, if any
  float volume = 1.0f;              // the volume asked for
  float gain = 1.0f;                // the volume applied now (glides towards `volume`)
  float gain_step = 0.0f;           // per frame while gliding
  int glide_left = 0;               // frames of glide still to go
  float chunk[kChunkFrames * 2];    // rendered float stereo
};

Player& State() {
  static Player player;
  return player;
}

int Fail(const char* message) {
  std::fprintf(stderr, "tuneplayer: %s\n", message);
  return -1;
}

// Starts a glide of the applied gain from `from` to the asked volume over `ms`.
void Glide(Player& p, float from, int ms) {
  p.gain = from;
  p.glide_left = std::max(1, p.format.rate * ms / 1000);
  p.gain_step = (p.volume - from) / static_cast<float>(p.glide_left);
}

template <typename T>
void Store(T* out, int frames, int channels, const float* stereo, T (*convert)(float)) {
  for (int i = 0; i < frames; ++i) {
    if (channels == 2) {
      out[2 * i] = convert(stereo[2 * i]);
      out[2 * i + 1] = convert(stereo[2 * i + 1]);
    } else {
      out[i] = convert(0.5f * (stereo[2 * i] + stereo[2 * i + 1]));
    }
  }
}

int16_t ToInt16(float v) {
  v = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  return static_cast<int16_t>(std::lround(v));
}
uint8_t ToUint8(float v) {
  return static_cast<uint8_t>(128 + std::lround(std::clamp(v, -1.0f, 1.0f) * 127.0f));
}
float ToFloat(float v) { return std::clamp(v, -1.0f, 1.0f); }

// The stream callback: renders the synthesiser, applies the gain, writes the stream's format.
// What it does not write stays silent.
void FillStream(void* out, int frames, void* user) {
  Player& p = *static_cast<Player*>(user);
  std::lock_guard<std::mutex> lock(p.lock);
  if (p.synth == nullptr || !p.synth->Sounding()) return;
  const int channels = p.format.channels;
  int done = 0;
  while (done < frames) {
    const int n = std::min(kChunkFrames, frames - done);
    p.synth->Render(p.chunk, n);
    for (int i = 0; i < n; ++i) {
      if (p.glide_left > 0) {
        p.gain = --p.glide_left == 0 ? p.volume : p.gain + p.gain_step;
      }
      p.chunk[2 * i] *= p.gain;
      p.chunk[2 * i + 1] *= p.gain;
    }
    const size_t at = static_cast<size_t>(done) * channels;
    switch (p.format.bits) {
      case 8: Store(static_cast<uint8_t*>(out) + at, n, channels, p.chunk, ToUint8); break;
      case 16: Store(static_cast<int16_t*>(out) + at, n, channels, p.chunk, ToInt16); break;
      default: Store(static_cast<float*>(out) + at, n, channels, p.chunk, ToFloat); break;
    }
    done += n;
  }
}

// Reads a tune file whole; false with a message when it cannot be read or is too large to be a
// tune (the parser refuses anything above kMaxTuneBytes, so one byte more is enough to tell).
bool ReadTuneFile(const char* path, std::string* text, std::string* error) {
  const std::string native = temlo::ToNativePath(path);
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open the file";
    return false;
  }
  text->resize(kMaxTuneBytes + 1);
  const size_t got = std::fread(text->data(), 1, text->size(), f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  text->resize(got);
  if (failed) *error = "cannot read the file";
  return !failed;
}

}  // namespace
}  // namespace tuneplayer

using tuneplayer::Player;
using tuneplayer::State;

extern "C" int pxtone_Ready(void*, int channels, int sample_rate, int bits, float buffer_seconds,
                            int loop, int) {
  Player& p = State();
  {
    std::lock_guard<std::mutex> lock(p.lock);
    if (p.ready) return tuneplayer::Fail("pxtone_Ready: already started");
    if ((channels != 1 && channels != 2) || sample_rate < 8000 || sample_rate > 192000 ||
        (bits != 8 && bits != 16 && bits != 32) || !(buffer_seconds >= 0.0f) ||
        buffer_seconds > 2.0f) {
      return tuneplayer::Fail("pxtone_Ready: unsupported output format");
    }
    p.format = {channels, sample_rate, bits};
    p.loop = loop != 0;
    p.synth = std::make_unique<tuneplayer::Synth>(sample_rate);
    p.tune.reset();
    p.volume = p.gain = 1.0f;
    p.glide_left = 0;
    p.ready = true;
  }
  const int latency_ms = static_cast<int>(buffer_seconds * 1000.0f);
  const int stream = temlo::platform::OpenAudioStream(p.format, latency_ms, tuneplayer::FillStream, &p);
  if (stream < 0) {
    pxtone_Release();
    return tuneplayer::Fail("pxtone_Ready: no audio stream could be opened");
  }
  std::lock_guard<std::mutex> lock(p.lock);
  p.stream = stream;
  return 0;
}

extern "C" int pxtone_Release(void) {
  Player& p = State();
  int stream;
  {
    std::lock_guard<std::mutex> lock(p.lock);
    if (!p.ready) return -1;
    p.ready = false;
    stream = p.stream;
    p.stream = -1;
  }
  // Once the stream is closed its callback no longer runs, so the synthesiser can go.
  if (stream >= 0) temlo::platform::CloseAudioStream(stream);
  std::unique_ptr<tuneplayer::Synth> synth;
  std::unique_ptr<tuneplayer::Tune> tune;
  {
    std::lock_guard<std::mutex> lock(p.lock);
    if (p.ready) return 0;  // started again meanwhile; its new state stays
    synth = std::move(p.synth);
    tune = std::move(p.tune);
  }
  return 0;
}

extern "C" int pxtone_Tune_Load(const void* data, int size, const char* path) {
  Player& p = State();
  {
    std::lock_guard<std::mutex> lock(p.lock);
    if (!p.ready) return -1;
  }
  const std::string name =
      path != nullptr ? temlo::Cp932ToUtf8(path) : std::string("(tune in memory)");
  std::string text, error;
  auto tune = std::make_unique<tuneplayer::Tune>();
  bool ok;
  if (data != nullptr) {
    ok = size >= 0;
    if (ok) {
      text.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    } else {
      error = "negative size";
    }
  } else if (path != nullptr) {
    ok = tuneplayer::ReadTuneFile(path, &text, &error);
  } else {
    ok = false;
    error = "neither data nor a path given";
  }
  ok = ok && tuneplayer::ParseTune(text, tune.get(), &error);
  if (!ok) tune.reset();

  std::unique_ptr<tuneplayer::Tune> old;
  {
    std::lock_guard<std::mutex> lock(p.lock);
    if (!p.ready) return -1;
    p.synth->SetTune(tune.get(), p.loop);
    old = std::move(p.tune);
    p.tune = std::move(tune);
  }
  if (!ok) {
    std::fprintf(stderr, "tuneplayer: %s: %s\n", name.c_str(), error.c_str());
    return -1;
  }
  return 0;
}

extern "C" int pxtone_Tune_Release(void) {
  Player& p = State();
  std::unique_ptr<tuneplayer::Tune> old;
  std::lock_guard<std::mutex> lock(p.lock);
  if (!p.ready) return -1;
  p.synth->SetTune(nullptr, p.loop);
  old = std::move(p.tune);
  return 0;
}

extern "C" int pxtone_Tune_Start(int start_sample, int fade_in_ms) {
  Player& p = State();
  std::lock_guard<std::mutex> lock(p.lock);
  if (!p.ready || p.tune == nullptr) return -1;
  if (start_sample < 0 || fade_in_ms < 0 || fade_in_ms > 60000) {
    return tuneplayer::Fail("pxtone_Tune_Start: negative start or fade, or a fade over 60 s");
  }
  p.synth->Start(start_sample);
  if (fade_in_ms > 0) {
    tuneplayer::Glide(p, 0.0f, fade_in_ms);
  } else if (p.glide_left == 0) {
    p.gain = p.volume;
  }
  return p.synth->Playing() ? 0 : -1;
}

extern "C" int pxtone_Tune_Stop(void) {
  Player& p = State();
  std::lock_guard<std::mutex> lock(p.lock);
  if (!p.ready) return -1;
  p.synth->Stop();
  return 0;
}

extern "C" int pxtone_Tune_SetVolume(float volume) {
  Player& p = State();
  std::lock_guard<std::mutex> lock(p.lock);
  if (!p.ready) return -1;
  if (!(volume >= 0.0f && volume <= tuneplayer::kMaxVolume)) {
    return tuneplayer::Fail("pxtone_Tune_SetVolume: volume outside 0 to 16");
  }
  p.volume = volume;
  if (p.synth->Sounding()) {
    tuneplayer::Glide(p, p.gain, tuneplayer::kVolumeGlideMs);
  } else {
    p.gain = volume;
    p.glide_left = 0;
  }
  return 0;
}
