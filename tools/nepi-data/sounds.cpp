// Sound synthesis: oscillators with gliding pitch, filtered noise and envelopes, mixed into one
// mono 44.1 kHz track, normalised and written as 16-bit WAVE; MPEG files go through `lame`.
#include "sounds.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "raster.h"

extern char** environ;

namespace nepi_data {

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;

using Track = std::vector<double>;

Track Silence(double seconds) { return Track(size_t(seconds * kRate), 0.0); }

// A sine whose frequency glides exponentially from f0 to f1 over `glide` seconds, added into
// the track from `start` with the envelope attack (linear) and decay time constant.
void AddTone(Track& t, double start, double f0, double f1, double glide, double attack,
             double decay, double gain, double second_harmonic = 0.0) {
  double phase = 0;
  for (size_t i = size_t(start * kRate); i < t.size(); ++i) {
    double s = double(i) / kRate - start;
    double k = std::min(s / glide, 1.0);
    double f = f0 * std::pow(f1 / f0, k);
    phase += kTwoPi * f / kRate;
    double env = (s < attack ? s / attack : 1.0) * std::exp(-std::max(0.0, s - attack) / decay);
    t[i] += gain * env * (std::sin(phase) + second_harmonic * std::sin(2 * phase));
  }
}

// Band-pass filter (two-pole resonator) with a centre frequency that may change per sample.
struct BandPass {
  double z1 = 0, z2 = 0, x1 = 0, x2 = 0;
  double Run(double x, double centre, double q) {
    double w = kTwoPi * centre / kRate;
    double alpha = std::sin(w) / (2 * q);
    double b0 = alpha, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * std::cos(w), a2 = 1 - alpha;
    double y = (b0 * x + b2 * x2 - a1 * z1 - a2 * z2) / a0;
    x2 = x1, x1 = x, z2 = z1, z1 = y;
    return y;
  }
};

double Noise(Random& rnd) { return rnd.Uniform(-1, 1); }

void Normalise(Track& t, double peak) {
  double max = 1e-9;
  for (double v : t) max = std::max(max, std::fabs(v));
  for (double& v : t) v *= peak / max;
  // A short fade at the very end so the sound stops without a click.
  size_t fade = std::min<size_t>(t.size(), 220);
  for (size_t i = 0; i < fade; ++i) t[t.size() - 1 - i] *= double(i) / fade;
}

bool WriteWave(const std::string& path, const Track& t) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "nepi-data: cannot write %s\n", path.c_str());
    return false;
  }
  auto u32 = [f](uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [f](uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  uint32_t data_bytes = uint32_t(t.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data_bytes);
  for (double v : t) {
    long s = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
    u16(uint16_t(int16_t(s)));
  }
  bool ok = std::fclose(f) == 0;
  if (!ok) std::fprintf(stderr, "nepi-data: cannot write %s\n", path.c_str());
  return ok;
}

// Encodes the track as a mono MPEG file with the `lame` command (a temporary WAVE beside it).
bool WriteMpeg(const std::string& path, const Track& t) {
  std::string wave = path + ".tmp.wav";
  if (!WriteWave(wave, t)) return false;
  std::vector<std::string> args = {"lame", "--quiet", "-m", "m", "-b", "96", wave, path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = 0;
  bool ok = posix_spawnp(&pid, "lame", nullptr, nullptr, argv.data(), environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::remove(wave.c_str());
  if (!ok) std::fprintf(stderr, "nepi-data: lame failed on %s (is the lame package installed?)\n",
                        path.c_str());
  return ok;
}

}  // namespace

bool MakePop(const std::string& dir) {
  // "Po-pi": a bubble that rises in pitch, then a bright little blip.
  Track t = Silence(0.2);
  AddTone(t, 0.0, 420, 1500, 0.05, 0.002, 0.045, 1.0, 0.2);
  AddTone(t, 0.055, 1900, 2300, 0.03, 0.002, 0.028, 0.45);
  Random rnd(0x706f70);
  for (size_t i = 0; i < 120; ++i) t[i] += 0.25 * Noise(rnd) * std::exp(-double(i) / 30);
  Normalise(t, 0.6);
  return WriteWave(dir + "/nepi.wav", t);
}

bool MakeAttack(const std::string& dir) {
  // A swish of air falling in pitch, ending in a soft tap.
  Track t = Silence(0.24);
  Random rnd(0x617474);
  BandPass bp;
  for (size_t i = 0; i < t.size(); ++i) {
    double s = double(i) / kRate;
    if (s > 0.14) break;
    double centre = 3200 * std::pow(900.0 / 3200.0, s / 0.14);
    double env = std::min(s / 0.02, 1.0) * std::pow(1 - s / 0.14, 1.5);
    t[i] += 1.2 * env * bp.Run(Noise(rnd), centre, 2.5);
  }
  AddTone(t, 0.075, 300, 170, 0.06, 0.001, 0.03, 0.9);
  for (size_t i = 0; i < 150; ++i) {
    t[size_t(0.075 * kRate) + i] += 0.35 * Noise(rnd) * std::exp(-double(i) / 40);
  }
  Normalise(t, 0.9);
  return WriteMpeg(dir + "/attack.mp3", t);
}

bool MakeDamage(const std::string& dir) {
  // A low thud, a crackle of breaking glass and a falling "ouch" tone.
  Track t = Silence(0.5);
  Random rnd(0x64616d);
  AddTone(t, 0.0, 130, 45, 0.22, 0.003, 0.11, 1.0, 0.3);
  for (int k = 0; k < 14; ++k) {
    size_t at = size_t(rnd.Uniform(0.0f, 0.28f) * kRate);
    double gain = 0.7 * (1.0 - double(at) / (0.32 * kRate));
    size_t len = size_t(rnd.Uniform(0.002f, 0.009f) * kRate);
    double prev = 0;
    for (size_t i = 0; i < len && at + i < t.size(); ++i) {
      double n = Noise(rnd);
      t[at + i] += gain * (n - prev) * std::exp(-double(i) / (len / 3.0));  // high-passed
      prev = n;
    }
  }
  Track ouch = Silence(0.5);
  AddTone(ouch, 0.03, 700, 230, 0.32, 0.01, 0.14, 0.35);
  for (size_t i = 0; i < t.size(); ++i) t[i] += std::tanh(3 * ouch[i]) * 0.3;
  Normalise(t, 0.95);
  return WriteMpeg(dir + "/damage.mp3", t);
}

}  // namespace nepi_data
