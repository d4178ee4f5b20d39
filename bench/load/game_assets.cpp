// Making the game's assets: pictures of gradients, shapes, patterns and noise (so that they
// compress like drawn artwork, not like blank or random images), effects of swept tones and noise
// bursts, and tunes of chords, bass and drum hits encoded with libvorbisenc. Every value comes
// from a fixed-seed generator, so every build makes the same files.
#include "game_assets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "archive_builder.h"
#include "tests/image/image_writers.h"

namespace load_bench {
namespace {

namespace fs = std::filesystem;

// Bump when the generated content changes: an older set is made anew.
constexpr const char* kGeneratorVersion = "load-bench assets 1";
constexpr int kSprites = 200, kBackgrounds = 10, kEffects = 30, kTunes = 3;
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Xorshift generator: each Next() shifts and XORs the 32-bit state in place, so one seed always
// gives the same sequence. A state of zero would stay zero; the multiply and the +1 spread small
// seeds apart and turn seed 0 into state 1.
class Random {
 public:
  explicit Random(uint32_t seed) : s_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  // Needs hi >= lo. The modulo maps Next() onto hi - lo + 1 values. For example, Int(4, 12) takes
  // Next() % 9 and gives 4..12.
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
  // Keeps the top 24 bits and divides by 2^24, so the result lies in [0, 1) and never reaches 1.
  double Unit() { return (Next() >> 8) / 16777216.0; }

 private:
  uint32_t s_;
};

// Clamps to [0, 255] first and then truncates, so 255.9 becomes 255 and -3 becomes 0.
unsigned char Clamp8(double v) { return static_cast<unsigned char>(std::clamp(v, 0.0, 255.0)); }

// RGBA samples of a sprite: a shaded ellipse with a dark outline and a pattern, a soft edge in
// the alpha, and colour 0 outside it.
std::string SpritePixels(int w, int h, uint32_t seed) {
  Random r(seed);
  double c0[3], c1[3];
  // The comma operator fills both gradient end colours in one statement. The first colour takes
  // channel values 40..250 and the second 20..220.
  for (int i = 0; i < 3; ++i) c0[i] = r.Int(40, 250), c1[i] = r.Int(20, 220);
  // The centre sits within 45–55% of each side. The radii are 36–48% of the size, so the ellipse
  // almost fills the sprite.
  const double cx = w * (0.45 + 0.1 * r.Unit()), cy = h * (0.45 + 0.1 * r.Unit());
  const double rx = w * (0.36 + 0.12 * r.Unit()), ry = h * (0.36 + 0.12 * r.Unit());
  const int period = r.Int(4, 12);
  std::string px(static_cast<size_t>(w) * h * 4, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      const double d = std::sqrt(dx * dx + dy * dy);
      // Distance to the edge in pixels, roughly; positive inside.
      const double inside = (1.0 - d) * std::min(rx, ry);
      // The +0.5 makes a one-pixel ramp. Alpha is 0 at inside = -0.5 and 1 at inside = 0.5, which
      // gives the soft edge.
      const double alpha = std::clamp(inside + 0.5, 0.0, 1.0);
      unsigned char* p = reinterpret_cast<unsigned char*>(&px[(static_cast<size_t>(y) * w + x) * 4]);
      // Pixels outside stay all zero, meaning transparent black. No noise is drawn for them, so
      // the generator's later values depend on the ellipse's shape.
      if (alpha <= 0) continue;
      // Blends c0 into c1 along a diagonal across the ellipse.
      const double t = std::clamp(0.5 + 0.6 * (dx * 0.5 - dy * 0.7), 0.0, 1.0);
      // A checkerboard of period-pixel squares. Alternate squares are dimmed to 88%.
      const double shade = (x / period + y / period) % 2 ? 1.0 : 0.88;
      // Pixels within two pixels of the edge are darkened to 45%, which draws the outline.
      const double outline = inside < 2.0 ? 0.45 : 1.0;
      for (int i = 0; i < 3; ++i) {
        // Noise is an integer in [-6, 6], taken once per channel, so colours are never perfectly
        // flat.
        const double noise = static_cast<int>(r.Next() % 13) - 6;
        p[i] = Clamp8(((c0[i] * (1 - t) + c1[i] * t) * shade * outline) + noise);
      }
      // The +0.5 rounds instead of truncating. Alpha 1.0 gives 255.
      p[3] = Clamp8(alpha * 255.0 + 0.5);
    }
  return px;
}

// RGB samples of a background: a sky gradient, hills, round shapes and texture noise.
std::string BackgroundPixels(int w, int h, uint32_t seed) {
  Random r(seed);
  double top[3], bottom[3], ground[3];
  for (int i = 0; i < 3; ++i) top[i] = r.Int(20, 120), bottom[i] = r.Int(120, 240), ground[i] = r.Int(30, 160);
  struct Disc {
    double x, y, radius, color[3];
  };
  std::vector<Disc> discs(12);
  for (Disc& d : discs) {
    // Discs lie in the upper 70% of the height. Their radius is 20 pixels plus up to 8% of the
    // width.
    d = Disc{r.Unit() * w, r.Unit() * h * 0.7, 20 + r.Unit() * w * 0.08, {}};
    for (double& c : d.color) c = r.Int(60, 250);
  }
  const double phase = r.Unit() * 6, freq = 2 + r.Unit() * 3;
  std::string px(static_cast<size_t>(w) * h * 3, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = reinterpret_cast<unsigned char*>(&px[(static_cast<size_t>(y) * w + x) * 3]);
      // The horizon line sits at 70% of the height, moving up or down by up to 8%. freq, which is
      // 2–5, counts half-waves across the width.
      const double hill = h * (0.7 + 0.08 * std::sin(phase + freq * kPi * x / w));
      double c[3];
      const double t = static_cast<double>(y) / h;
      // Below the hill line the ground is a checkerboard of 16-pixel squares at 80% and 100%.
      // Above it, the sky blends linearly from top to bottom.
      for (int i = 0; i < 3; ++i) c[i] = y > hill ? ground[i] * (0.8 + 0.2 * ((x / 16 + y / 16) % 2)) : top[i] * (1 - t) + bottom[i] * t;
      // Later discs overwrite earlier ones where they overlap. The dy term shades each disc from
      // 50% at its top to 100% at its bottom.
      for (const Disc& d : discs) {
        const double dx = x - d.x, dy = y - d.y;
        if (dx * dx + dy * dy < d.radius * d.radius)
          for (int i = 0; i < 3; ++i) c[i] = d.color[i] * (0.75 + 0.25 * (dy / d.radius));
      }
      // Adds noise in [-8, 8] per channel.
      for (int i = 0; i < 3; ++i) p[i] = Clamp8(c[i] + static_cast<int>(r.Next() % 17) - 8);
    }
  return px;
}

std::string PngOf(int w, int h, int color_type, const std::string& samples, int channels) {
  temlo::test::PngSpec spec{w, h, color_type, 8, {}};
  // Each row holds w * channels bytes. The samples must hold at least h such rows, or substr would
  // throw.
  const size_t row = static_cast<size_t>(w) * channels;
  for (int y = 0; y < h; ++y) spec.rows.push_back(samples.substr(y * row, row));
  return temlo::test::MakePng(spec);
}

void PutLe(std::string* out, uint32_t v, int bytes) {
  // Writes the least significant byte first. For example, v = 0x1234 with two bytes gives 0x34
  // then 0x12.
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

std::string WaveOf(const std::vector<int16_t>& stereo) {
  // Counts the bytes of sample data: two per int16 value, with both channels interleaved.
  const uint32_t data = static_cast<uint32_t>(stereo.size() * 2);
  std::string out = "RIFF";
  // The RIFF size covers everything after its own 8-byte header: the 36 bytes of WAVE and fmt
  // fields plus the data.
  PutLe(&out, 36 + data, 4);
  out += "WAVEfmt ";
  PutLe(&out, 16, 4);
  PutLe(&out, 1, 2);  // PCM
  PutLe(&out, 2, 2);
  PutLe(&out, kRate, 4);
  // Byte rate and block align follow from 2 channels × 2 bytes per frame.
  PutLe(&out, kRate * 4, 4);
  PutLe(&out, 4, 2);
  PutLe(&out, 16, 2);
  out += "data";
  PutLe(&out, data, 4);
  // The cast to uint16_t writes the two's-complement bits of negative samples unchanged.
  for (int16_t s : stereo) PutLe(&out, static_cast<uint16_t>(s), 2);
  return out;
}

// An effect: a tone swept from one pitch to another under a decaying envelope, with a noise
// burst at its start, panned.
std::vector<int16_t> EffectSamples(uint32_t seed) {
  Random r(seed);
  // Lengths run from 0.2 s to 2.0 s, which is 8820 to 88200 frames.
  const int frames = static_cast<int>(kRate * (0.2 + 1.8 * r.Unit()));
  const double f0 = 200 + 1600 * r.Unit(), f1 = 100 + 1200 * r.Unit(), decay = 2 + 6 * r.Unit();
  const double pan = r.Unit();
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate, k = static_cast<double>(i) / frames;
    // Adding the momentary frequency to the phase keeps the sweep from f0 to f1 continuous.
    // Computing sin(2π f t) directly would jump in pitch.
    phase += 2 * kPi * (f0 + (f1 - f0) * k) / kRate;
    // The noise falls by e^-30t, so it has faded to about 5% after 0.1 s.
    const double noise = (r.Unit() * 2 - 1) * std::exp(-t * 30);
    // The mix never exceeds 1 in magnitude, and the largest pan gain is 1, so 20000 always fits in
    // int16_t.
    const double v = (0.6 * std::sin(phase) + 0.4 * noise) * std::exp(-t * decay) * 20000;
    // With pan 0 the left channel gets full level and the right half. With pan 1 it is the other
    // way round.
    out[2 * i] = static_cast<int16_t>(v * (1 - 0.5 * pan));
    out[2 * i + 1] = static_cast<int16_t>(v * (0.5 + 0.5 * pan));
  }
  return out;
}

// A tune of `seconds`: four chords a bar over a bass line and drum hits, as float channels.
void TuneSamples(uint32_t seed, int seconds, std::vector<float>* left, std::vector<float>* right) {
  Random r(seed);
  const int frames = kRate * seconds;
  left->assign(frames, 0.0f);
  right->assign(frames, 0.0f);
  // Tempo is 100–140 beats a minute. At 120 a beat lasts 0.5 s.
  const double beat = 60.0 / (100 + r.Int(0, 40));
  const int roots[4] = {r.Int(0, 11), r.Int(0, 11), r.Int(0, 11), r.Int(0, 11)};
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const int beat_index = static_cast<int>(t / beat);
    const double in_beat = t - beat_index * beat;
    // The root changes every four beats, cycling through the four drawn roots. Beat 9 falls in bar
    // 2 and uses roots[2].
    const int root = roots[(beat_index / 4) % 4];
    // Each semitone above 220 Hz multiplies the frequency by 2^(1/12). A root of 12 would double
    // it.
    const double base = 220.0 * std::pow(2.0, root / 12.0);
    double chord = 0;
    // Stacks a major triad: the root plus 4 and 7 semitones.
    for (int n : {0, 4, 7}) chord += std::sin(2 * kPi * base * std::pow(2.0, n / 12.0) * t);
    chord *= 0.12 * (0.6 + 0.4 * std::exp(-in_beat * 3));
    // The bass plays the root two octaves down, base / 4, and decays over each beat.
    const double bass = 0.25 * std::sin(2 * kPi * base / 4 * t) * std::exp(-in_beat * 2);
    // Each beat starts with a burst of noise that dies out quickly. Even beats are louder.
    const double drum = (beat_index % 2 ? 0.2 : 0.35) * (r.Unit() * 2 - 1) * std::exp(-in_beat * 25);
    (*left)[i] = static_cast<float>(chord * 0.8 + bass + drum);
    (*right)[i] = static_cast<float>(chord * 1.1 + bass + drum * 0.7);
  }
}

// An Ogg Vorbis file of the two channels (variable bit rate, quality 0.3).
bool EncodeVorbis(const std::vector<float>& left, const std::vector<float>& right, uint32_t serial,
                  std::string* out) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Stereo at kRate, with a VBR quality of 0.3. Refusal is the function's only failure path.
  if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.3f) != 0) {
    vorbis_info_clear(&vi);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // The seed serves as the stream's serial number.
  ogg_stream_init(&os, static_cast<int>(serial));
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  auto put_page = [&] {
    out->append(reinterpret_cast<const char*>(page.header), page.header_len);
    out->append(reinterpret_cast<const char*>(page.body), page.body_len);
  };
  while (ogg_stream_flush(&os, &page)) put_page();
  const size_t total = left.size();
  size_t at = 0;
  bool eos = false;
  while (!eos) {
    // Feeds up to 4096 frames per pass. Once every frame has been fed, n becomes 0.
    const size_t n = std::min<size_t>(4096, total - at);
    if (n == 0) {
      // Writing 0 frames marks the end of input. The encoder then emits its last blocks and an
      // end-of-stream page.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      std::memcpy(buffer[0], left.data() + at, n * sizeof(float));
      std::memcpy(buffer[1], right.data() + at, n * sizeof(float));
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      at += n;
    }
    // Drains every block ready so far, turning each into packets and then into pages. pageout
    // releases only full pages, and the rest waits for later passes.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) {
          put_page();
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
    // A fallback after the end-of-input pass: whatever is still buffered is flushed and the loop
    // ends.
    if (n == 0 && !eos) {  // everything went out without an end-of-stream page
      while (ogg_stream_flush(&os, &page)) put_page();
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return true;
}

// Writes and syncs a file, so that its pages are clean and can be dropped from the cache.
bool WriteSynced(const std::string& path, const std::string& bytes, std::string* error) {
  // O_TRUNC replaces any older content.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  // write may accept only part of the buffer, so the loop continues from where it stopped. A zero
  // or negative return ends it as a failure.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (fd >= 0) {
    // The fsync and close always run once the file is open, even after a write failed. Any of the
    // three failing makes the result false.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
  }
  if (!ok) *error = "cannot write " + path;
  return ok;
}

// Zero-pads i to the given width. Name("spr", 7, 3, ".png") gives "spr007.png". Numbers longer
// than the width are left as they are.
std::string Name(const char* prefix, int i, int digits, const char* ext) {
  std::string n = std::to_string(i);
  return prefix + std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(n.size()))), '0') + n + ext;
}

bool MakeFiles(const GameRoots& roots, std::string* error) {
  const fs::path graphic = fs::path(roots.folder) / "graphic", sound = fs::path(roots.folder) / "sound";
  fs::create_directories(graphic);
  fs::create_directories(sound);
  const int sizes[] = {32, 32, 48, 64, 64, 96, 128, 160, 192, 256};
  int index = 0;
  for (const Asset& a : GameAssets()) {
    // Each asset's seed depends only on its position in GameAssets(), so a given file is the same
    // on every run.
    const uint32_t seed = 1000 + static_cast<uint32_t>(index++);
    Random r(seed);
    std::string bytes;
    const std::string path = (fs::path(roots.folder) / a.folder / a.name).string();
    switch (a.kind) {
      case AssetKind::kSprite:
      case AssetKind::kCompanionSprite:
      case AssetKind::kKeyedSprite: {
        // Width and height are drawn independently from the list, so a sprite can be 32×256.
        const int w = sizes[r.Int(0, 9)], h = sizes[r.Int(0, 9)];
        std::string rgba = SpritePixels(w, h, seed);
        if (a.kind == AssetKind::kSprite) {
          bytes = PngOf(w, h, PNG_COLOR_TYPE_RGB_ALPHA, rgba, 4);
          break;
        }
        std::string rgb, alpha;
        for (size_t i = 0; i < rgba.size(); i += 4) {
          // A pixel counts as opaque when its alpha is 128 or more. Keyed sprites use this
          // threshold to decide what becomes the key colour.
          const bool opaque = static_cast<unsigned char>(rgba[i + 3]) >= 128;
          for (int c = 0; c < 3; ++c) {
            const auto v = static_cast<unsigned char>(rgba[i + c]);
            // A keyed sprite's own pixels never take the key colour (black).
            rgb += static_cast<char>(a.kind == AssetKind::kKeyedSprite ? (opaque ? std::max<int>(v, 8) : 0) : v);
          }
          alpha += rgba[i + 3];
        }
        // Companion and keyed sprites are stored as plain RGB. The companion's alpha goes to its
        // own gray PNG under the "_a" name.
        bytes = PngOf(w, h, PNG_COLOR_TYPE_RGB, rgb, 3);
        if (a.kind == AssetKind::kCompanionSprite &&
            !WriteSynced((graphic / a.CompanionName()).string(), PngOf(w, h, PNG_COLOR_TYPE_GRAY, alpha, 1), error))
          return false;
        break;
      }
      case AssetKind::kBackground: {
        static const int kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {640, 480},
                                        {960, 720}, {1280, 720}, {800, 600}, {1024, 768}, {1280, 960}};
        // index was already incremented, so index - 1 is this asset's position. Backgrounds follow
        // the sprites, so position 203 (bg03) maps to kSizes[3], which is 1280×960.
        const int* s = kSizes[(index - 1 - kSprites) % 10];
        bytes = temlo::test::MakeJpeg(s[0], s[1], 3, BackgroundPixels(s[0], s[1], seed), 85);
        break;
      }
      case AssetKind::kEffect:
        bytes = WaveOf(EffectSamples(seed));
        break;
      case AssetKind::kTune: {
        std::vector<float> left, right;
        TuneSamples(seed, 30, &left, &right);
        if (!EncodeVorbis(left, right, seed, &bytes)) {
          *error = "vorbis encoder refused its settings";
          return false;
        }
        break;
      }
    }
    // An empty result from any of the encoders counts as a failure to encode.
    if (bytes.empty()) {
      *error = "could not encode " + a.name;
      return false;
    }
    if (!WriteSynced(path, bytes, error)) return false;
  }
  // The archives: the same two folders packed, compressed and stored.
  for (const char* folder : {"graphic", "sound"}) {
    kra::Node node;
    if (!kra::LoadFolder((fs::path(roots.folder) / folder).string(), &node, error)) return false;
    // Each folder is packed twice: once compressed (store false) and once stored. The two go to
    // separate roots under the same file name.
    for (bool store : {false, true}) {
      kra::PackOptions options;
      options.store = store;
      kra::KeyFromString("", options.key);
      std::string archive;
      if (!kra::BuildArchive(node, options, &archive, error)) return false;
      const fs::path dir = store ? roots.stored : roots.compressed;
      fs::create_directories(dir);
      if (!WriteSynced((dir / (std::string(folder) + ".kra")).string(), archive, error)) return false;
    }
  }
  return true;
}

}  // namespace

std::string Asset::CompanionName() const {
  // Only companion sprites have a name here. For example, "spr000.png" becomes "spr000_a.png".
  if (kind != AssetKind::kCompanionSprite) return "";
  const size_t dot = name.rfind('.');
  return name.substr(0, dot) + "_a" + name.substr(dot);
}

const std::vector<Asset>& GameAssets() {
  // Built once on first call. The order of sprites, backgrounds, effects, then tunes is what
  // MakeFiles' position arithmetic relies on.
  static const std::vector<Asset> assets = [] {
    std::vector<Asset> v;
    for (int i = 0; i < kSprites; ++i) {
      // Positions where i % 3 is 0 become companion sprites, 1 plain sprites and 2 keyed sprites.
      // Of the 200 that gives 67, 67 and 66.
      const AssetKind kind = i % 3 == 0 ? AssetKind::kCompanionSprite : i % 3 == 1 ? AssetKind::kSprite : AssetKind::kKeyedSprite;
      v.push_back({kind, Name("spr", i, 3, ".png"), "graphic"});
    }
    for (int i = 0; i < kBackgrounds; ++i) v.push_back({AssetKind::kBackground, Name("bg", i, 2, ".jpg"), "graphic"});
    for (int i = 0; i < kEffects; ++i) v.push_back({AssetKind::kEffect, Name("se", i, 2, ".wav"), "sound"});
    for (int i = 0; i < kTunes; ++i) v.push_back({AssetKind::kTune, Name("bgm", i, 1, ".ogg"), "sound"});
    return v;
  }();
  return assets;
}

bool PrepareGame(const std::string& base, GameRoots* roots, std::string* error) {
  // The roots are filled in before the stamp check, so the caller gets them on both paths.
  roots->folder = base + "/folder";
  roots->stored = base + "/stored";
  roots->compressed = base + "/compressed";
  const std::string stamp = base + "/READY";
  {
    std::ifstream in(stamp);
    std::string line;
    // Generation is skipped only if READY's first line equals the current generator version.
    if (std::getline(in, line) && line == kGeneratorVersion) return true;
  }
  std::error_code ec;
  // Removal errors go into ec and are ignored. Leftovers from an older set are overwritten anyway.
  for (const std::string& dir : {roots->folder, roots->stored, roots->compressed}) fs::remove_all(dir, ec);
  fs::create_directories(base);
  if (!MakeFiles(*roots, error)) return false;
  // READY is written last. A run that stops part-way leaves no stamp, and the next call starts
  // again from scratch.
  return WriteSynced(stamp, std::string(kGeneratorVersion) + "\n", error);
}

std::vector<std::string> FolderFiles(const GameRoots& roots) {
  std::vector<std::string> files;
  for (const Asset& a : GameAssets()) {
    // Each companion comes right after its sprite, and the order matches GameAssets().
    files.push_back(roots.folder + "/" + a.folder + "/" + a.name);
    if (!a.CompanionName().empty()) files.push_back(roots.folder + "/" + a.folder + "/" + a.CompanionName());
  }
  return files;
}

std::vector<std::string> ArchiveFiles(const std::string& root) {
  return {root + "/graphic.kra", root + "/sound.kra"};
}

int64_t TotalBytes(const std::vector<std::string>& files) {
  int64_t total = 0;
  for (const std::string& f : files) {
    struct stat st {};
    // Files that cannot be stat'ed add nothing to the total.
    if (::stat(f.c_str(), &st) == 0) total += st.st_size;
  }
  return total;
}

bool EvictFromPageCache(const std::vector<std::string>& files) {
  bool all_gone = true;
  // The page size determines how many entries mincore fills.
  const long page = ::sysconf(_SC_PAGESIZE);
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY);
    // A file that cannot be opened counts as still cached, so a cold load cannot be promised.
    if (fd < 0) {
      all_gone = false;
      continue;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      // Mapping the file without touching it reads nothing in. It only gives mincore an address
      // range to inspect.
      void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (map == MAP_FAILED) {
        all_gone = false;
      } else {
        // There is one entry per page, rounded up. A 10000-byte file with 4096-byte pages needs 3.
        std::vector<unsigned char> resident(static_cast<size_t>((st.st_size + page - 1) / page));
        if (::mincore(map, static_cast<size_t>(st.st_size), resident.data()) != 0) all_gone = false;
        // The low bit of an entry marks a resident page. One resident page anywhere makes the
        // whole result false.
        for (unsigned char r : resident) all_gone = all_gone && !(r & 1);
        ::munmap(map, static_cast<size_t>(st.st_size));
      }
    }
    ::close(fd);
  }
  // Empty files never reach the check, so they count as evicted.
  return all_gone;
}

void WarmPageCache(const std::vector<std::string>& files) {
  // Reads in 64 KiB chunks and discards them. The only aim is to pull the pages into the cache.
  std::vector<char> buffer(1 << 16);
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY);
    // Files that cannot be opened are skipped without notice.
    if (fd < 0) continue;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
}

}  // namespace load_bench
