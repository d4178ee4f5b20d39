// pttune-render: plays a .pttune tune into a WAVE file (stereo, 16-bit), for tune authors and
// tests, and says how loud it came out.
//
//   pttune-render in.pttune out.wav [--seconds N] [--rate R] [--volume V]
//
// Without --seconds it renders the tune once to its end (and the ringing after it, for a tune
// that does not loop); with it, N seconds, looping as the tune says. Exit code 0 on success, 1
// when the tune or the files fail, 2 for a wrong command line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tuneplayer/src/synth.h"
#include "tuneplayer/src/tune_parser.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pttune-render in.pttune out.wav [--seconds N] [--rate R] [--volume V]\n");
  return 2;
}

bool ReadAll(const char* path, std::string* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  out->resize(tuneplayer::kMaxTuneBytes + 1);
  out->resize(std::fread(out->data(), 1, out->size(), f));
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

void Put16(std::vector<unsigned char>* b, unsigned v) {
  b->push_back(v & 0xFF);
  b->push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<unsigned char>* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

bool WriteWave(const char* path, const std::vector<int16_t>& samples, int rate) {
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<unsigned char> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  Put32(&h, 36 + data_bytes);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(&h, 16);
  Put16(&h, 1);  // PCM
  Put16(&h, 2);
  Put32(&h, static_cast<uint32_t>(rate));
  Put32(&h, static_cast<uint32_t>(rate) * 4);
  Put16(&h, 4);
  Put16(&h, 16);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  Put32(&h, data_bytes);
  for (int16_t s : samples) Put16(&h, static_cast<uint16_t>(s));
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
  return std::fclose(f) == 0 && ok;
}

std::string Clock(double seconds) {
  char buf[32];
  const int minutes = static_cast<int>(seconds / 60);
  std::snprintf(buf, sizeof buf, "%d:%06.3f", minutes, seconds - minutes * 60);
  return buf;
}

double Decibels(double level) { return level > 0 ? 20.0 * std::log10(level) : -999.0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* in_path = argv[1];
  const char* out_path = argv[2];
  double seconds = -1;
  int rate = 44100;
  double volume = 1.0;
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    char* end = nullptr;
    const double v = std::strtod(argv[i + 1], &end);
    if (end == argv[i + 1] || *end != '\0') return Usage();
    if (std::strcmp(argv[i], "--seconds") == 0 && v > 0 && v <= 3600) {
      seconds = v;
    } else if (std::strcmp(argv[i], "--rate") == 0 && v >= 8000 && v <= 192000) {
      rate = static_cast<int>(v);
    } else if (std::strcmp(argv[i], "--volume") == 0 && v >= 0 && v <= 16) {
      volume = v;
    } else {
      return Usage();
    }
  }

  std::string text;
  if (!ReadAll(in_path, &text)) {
    std::fprintf(stderr, "%s: cannot read the file\n", in_path);
    return 1;
  }
  tuneplayer::Tune tune;
  std::string error;
  if (!tuneplayer::ParseTune(text, &tune, &error)) {
    std::fprintf(stderr, "%s: %s\n", in_path, error.c_str());
    return 1;
  }

  tuneplayer::Synth synth(rate);
  synth.SetTune(&tune, true);
  synth.Start(0);
  int64_t frames = seconds > 0 ? static_cast<int64_t>(seconds * rate) : synth.length_samples();
  // A tune that stops at its end rings on a little; keep that too (up to 10 s).
  const bool add_tail = seconds <= 0 && !tune.loops;
  const int64_t max_frames = frames + (add_tail ? int64_t{10} * rate : 0);

  std::vector<int16_t> samples;
  std::vector<float> chunk(4096 * 2);
  double peak = 0, sum_squares = 0;
  int64_t clipped = 0, done = 0;
  while (done < max_frames && (done < frames || synth.Sounding())) {
    const int n = static_cast<int>(std::min<int64_t>(4096, max_frames - done));
    synth.Render(chunk.data(), n);
    for (int i = 0; i < n * 2; ++i) {
      const double v = chunk[i] * volume;
      peak = std::max(peak, std::fabs(v));
      sum_squares += v * v;
      if (std::fabs(v) > 1.0) ++clipped;
      const double c = std::clamp(v, -1.0, 1.0) * 32767.0;
      samples.push_back(static_cast<int16_t>(std::lround(c)));
    }
    done += n;
  }
  if (!WriteWave(out_path, samples, rate)) {
    std::fprintf(stderr, "%s: cannot write the file\n", out_path);
    return 1;
  }

  const double length_s = static_cast<double>(synth.length_samples()) / rate;
  std::printf("%s: tempo %d, %zu channels, %zu instruments, length %s, %s\n", in_path, tune.tempo,
              tune.channels.size(), tune.instruments.size(), Clock(length_s).c_str(),
              tune.loops ? ("loops from " + Clock(static_cast<double>(synth.loop_sample()) / rate))
                               .c_str()
                         : "plays once");
  const double rms = samples.empty() ? 0 : std::sqrt(sum_squares / static_cast<double>(samples.size()));
  std::printf("%s: %s of %d Hz stereo 16-bit; peak %.1f dBFS, RMS %.1f dBFS, %lld clipped samples\n",
              out_path, Clock(static_cast<double>(done) / rate).c_str(), rate, Decibels(peak),
              Decibels(rms), static_cast<long long>(clipped));
  return 0;
}
