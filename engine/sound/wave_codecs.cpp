// Codecs of the simple WAVE formats, all decoding into 16-bit PCM of the source's channels and
// rate: mu-law and A-law (one byte a sample), IEEE float (32 or 64 bits), the extensible record
// over integer PCM (8 to 32 bits) or float, IMA ADPCM and MS ADPCM (blocks of block-align bytes,
// each starting with a header that restarts the predictor).
//
// Every decoder reads only inside the chunk it was given and writes only whole sample frames into
// the room it was given. Header values that would overflow the arithmetic (step indices, deltas)
// are clamped; a block whose predictor index names no coefficient stops the stream.
#include <algorithm>
#include <cmath>

#include "engine/sound/codec.h"
#include "engine/sound/tracked_object.h"

namespace temlo {
namespace {

inline void PutSample(uint8_t*& d, int v) {
  WriteLe16(d, static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767))));
  d += 2;
}

// --- One byte (or word) a sample -----------------------------------------------------------------

int MulawToLinear(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return (u & 0x80) ? 0x84 - t : t - 0x84;
}

int AlawToLinear(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) t += 8;
  else if (seg == 1) t += 0x108;
  else t = (t + 0x108) << (seg - 1);
  return (a & 0x80) ? t : -t;
}

int FloatToLinear(double x) {
  if (!(x == x)) return 0;  // NaN is silence
  return static_cast<int>(std::lround(std::clamp(x * 32768.0, -32768.0, 32767.0)));
}

// Formats whose block is one sample frame: each source sample maps to one output sample.
class SampleCodec final : public CodecStream {
 public:
  enum class Kind { kMulaw, kAlaw, kFloat32, kFloat64, kInt8, kInt16, kInt24, kInt32 };
  SampleCodec(Kind kind, int channels, int bytes_per_sample)
      : kind_(kind), channels_(channels), bytes_(bytes_per_sample) {
    for (int i = 0; i < 256; ++i) {
      table_[i] = kind == Kind::kMulaw ? MulawToLinear(static_cast<uint8_t>(i))
                                       : AlawToLinear(static_cast<uint8_t>(i));
    }
  }

  int Convert(Chunk* c) override {
    int in_frame = channels_ * bytes_;
    int out_frame = channels_ * 2;
    int frames = std::min(c->source_size / in_frame, c->destination_size / out_frame);
    const uint8_t* s = c->source;
    uint8_t* d = c->destination;
    for (int i = 0, n = frames * channels_; i < n; ++i, s += bytes_) PutSample(d, Decode(s));
    c->source_used = frames * in_frame;
    c->destination_used = frames * out_frame;
    return 0;
  }

  int64_t EstimateOutputSize(int64_t source_bytes) const override {
    int in_frame = channels_ * bytes_;
    return (source_bytes + in_frame - 1) / in_frame * channels_ * 2;
  }

 private:
  int Decode(const uint8_t* s) const {
    switch (kind_) {
      case Kind::kMulaw:
      case Kind::kAlaw: return table_[*s];
      case Kind::kInt8: return (*s - 128) * 256;
      case Kind::kInt16: return static_cast<int16_t>(ReadLe16(s));
      case Kind::kInt24: return static_cast<int16_t>(ReadLe16(s + 1));
      case Kind::kInt32: return static_cast<int16_t>(ReadLe16(s + 2));
      case Kind::kFloat32: {
        uint32_t bits = ReadLe32(s);
        float f;
        std::memcpy(&f, &bits, 4);
        return FloatToLinear(f);
      }
      case Kind::kFloat64: {
        uint64_t bits = ReadLe32(s) | (static_cast<uint64_t>(ReadLe32(s + 4)) << 32);
        double f;
        std::memcpy(&f, &bits, 8);
        return FloatToLinear(f);
      }
    }
    return 0;
  }

  Kind kind_;
  int channels_;
  int bytes_;
  int table_[256];
};

// --- Block codecs --------------------------------------------------------------------------------

// Whole blocks of block_align bytes, each decoding to a fixed number of sample frames; a shorter
// final block decodes to as many frames as its bytes hold.
class BlockCodec : public CodecStream {
 public:
  BlockCodec(int channels, int block_align, int samples_per_block, int header_bytes)
      : channels_(channels),
        block_align_(block_align),
        samples_per_block_(samples_per_block),
        header_bytes_(header_bytes) {}

  int Convert(Chunk* c) override {
    int out_frame = channels_ * 2;
    int src = 0, dst = 0;
    while (true) {
      int left = c->source_size - src;
      int bytes = block_align_;
      if (left < block_align_) {
        if (!c->last || left < header_bytes_) break;
        bytes = left;  // the short final block
      }
      int frames = FramesIn(bytes);
      if (c->destination_size - dst < frames * out_frame) break;
      if (DecodeBlock(c->source + src, bytes, frames, c->destination + dst) != 0) {
        if (src == 0) return -1;
        break;
      }
      src += bytes;
      dst += frames * out_frame;
    }
    c->source_used = src;
    c->destination_used = dst;
    return 0;
  }

  int64_t EstimateOutputSize(int64_t source_bytes) const override {
    return (source_bytes + block_align_ - 1) / block_align_ * samples_per_block_ * channels_ * 2;
  }

 protected:
  // Sample frames that a block of `bytes` bytes (block_align, or a short final block) holds.
  virtual int FramesIn(int bytes) const = 0;
  // Decodes `frames` frames of one block into 16-bit PCM; -1 for a block that cannot be decoded.
  virtual int DecodeBlock(const uint8_t* block, int bytes, int frames, uint8_t* out) = 0;

  int channels_;
  int block_align_;
  int samples_per_block_;
  int header_bytes_;
};

constexpr int kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// IMA ADPCM: per channel a 4-byte header (first sample, step index), then groups of 4 bytes per
// channel in turn, each holding 8 samples of that channel, low nibble first.
class ImaAdpcmCodec final : public BlockCodec {
 public:
  ImaAdpcmCodec(int channels, int block_align)
      : BlockCodec(channels, block_align, FramesFor(channels, block_align), 4 * channels) {}

  static int FramesFor(int channels, int bytes) {
    return 1 + (bytes - 4 * channels) / (4 * channels) * 8;
  }

 protected:
  int FramesIn(int bytes) const override { return FramesFor(channels_, bytes); }

  int DecodeBlock(const uint8_t* block, int, int frames, uint8_t* out) override {
    int out_frame = channels_ * 2;
    for (int ch = 0; ch < channels_; ++ch) {
      const uint8_t* h = block + 4 * ch;
      int predictor = static_cast<int16_t>(ReadLe16(h));
      int index = std::min<int>(h[2], 88);
      uint8_t* o = out + 2 * ch;
      PutSample(o, predictor);
      const uint8_t* data = block + 4 * channels_ + 4 * ch;
      for (int i = 0; i < frames - 1; ++i) {
        int group = i / 8, within = i % 8;
        uint8_t byte = data[group * 4 * channels_ + within / 2];
        int nibble = (within & 1) ? byte >> 4 : byte & 0x0F;
        int step = kImaStepTable[index];
        int diff = step >> 3;
        if (nibble & 1) diff += step >> 2;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 4) diff += step;
        predictor = std::clamp((nibble & 8) ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kImaIndexTable[nibble], 0, 88);
        o = out + (i + 1) * out_frame + 2 * ch;
        PutSample(o, predictor);
      }
    }
    return 0;
  }
};

constexpr int kMsAdpcmAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};
constexpr int16_t kMsAdpcmStandardCoefs[7][2] = {{256, 0},  {512, -256}, {0, 0},     {192, 64},
                                                 {240, 0}, {460, -208}, {392, -232}};
constexpr int kMaxMsAdpcmCoefs = 256;
constexpr int kMaxMsAdpcmDelta = 1 << 20;  // keeps the arithmetic inside 32 bits

// MS ADPCM: per channel a predictor index, then per channel the delta, the newer and the older
// first sample; then nibbles, high nibble first, channels in turn.
class MsAdpcmCodec final : public BlockCodec {
 public:
  MsAdpcmCodec(int channels, int block_align, const int16_t (*coefs)[2], int count)
      : BlockCodec(channels, block_align, FramesFor(channels, block_align), 7 * channels),
        coef_count_(count) {
    for (int i = 0; i < count; ++i) {
      coefs_[i][0] = coefs[i][0];
      coefs_[i][1] = coefs[i][1];
    }
  }

  static int FramesFor(int channels, int bytes) { return 2 + (bytes - 7 * channels) * 2 / channels; }

 protected:
  int FramesIn(int bytes) const override { return FramesFor(channels_, bytes); }

  int DecodeBlock(const uint8_t* block, int, int frames, uint8_t* out) override {
    int c = channels_;
    int coef1[kMaxSoundChannels], coef2[kMaxSoundChannels];
    int delta[kMaxSoundChannels], s1[kMaxSoundChannels], s2[kMaxSoundChannels];
    for (int ch = 0; ch < c; ++ch) {
      int p = block[ch];
      if (p >= coef_count_) return -1;
      coef1[ch] = coefs_[p][0];
      coef2[ch] = coefs_[p][1];
      delta[ch] = static_cast<int16_t>(ReadLe16(block + c + 2 * ch));
      s1[ch] = static_cast<int16_t>(ReadLe16(block + 3 * c + 2 * ch));
      s2[ch] = static_cast<int16_t>(ReadLe16(block + 5 * c + 2 * ch));
    }
    uint8_t* o = out;
    for (int ch = 0; ch < c; ++ch) PutSample(o, s2[ch]);
    for (int ch = 0; ch < c; ++ch) PutSample(o, s1[ch]);
    const uint8_t* data = block + 7 * c;
    int nibbles = (frames - 2) * c;
    for (int i = 0; i < nibbles; ++i) {
      int ch = i % c;
      int n = (i & 1) ? data[i / 2] & 0x0F : data[i / 2] >> 4;
      int signed_n = n >= 8 ? n - 16 : n;
      int64_t predicted = (static_cast<int64_t>(s1[ch]) * coef1[ch] +
                           static_cast<int64_t>(s2[ch]) * coef2[ch]) >> 8;
      int sample = static_cast<int>(
          std::clamp<int64_t>(predicted + static_cast<int64_t>(signed_n) * delta[ch], -32768, 32767));
      s2[ch] = s1[ch];
      s1[ch] = sample;
      delta[ch] = std::clamp((kMsAdpcmAdapt[n] * delta[ch]) >> 8, 16, kMaxMsAdpcmDelta);
      PutSample(o, sample);
    }
    return 0;
  }

 private:
  int16_t coefs_[kMaxMsAdpcmCoefs][2];
  int coef_count_;
};

enum class Family { kNone, kMulaw, kAlaw, kFloat, kInt, kIma, kMsAdpcm };

// Which decoder a source takes, with the shape checks that decoder relies on.
Family FamilyOf(const SourceFormat& s) {
  int bytes = s.block_align / s.channels;
  bool whole_frames = s.block_align % s.channels == 0;
  switch (s.tag) {
    case kFormatTagMulaw:
    case kFormatTagAlaw:
      if (s.block_align != s.channels) return Family::kNone;
      return s.tag == kFormatTagMulaw ? Family::kMulaw : Family::kAlaw;
    case kFormatTagFloat:
      return whole_frames && (bytes == 4 || bytes == 8) ? Family::kFloat : Family::kNone;
    case kFormatTagPcm:
      // Integer PCM reaches a codec only inside the extensible record.
      return whole_frames && bytes >= 1 && bytes <= 4 ? Family::kInt : Family::kNone;
    case kFormatTagImaAdpcm:
      return s.block_align >= 4 * s.channels + 4 * s.channels ? Family::kIma : Family::kNone;
    case kFormatTagMsAdpcm:
      return s.block_align >= 7 * s.channels + s.channels ? Family::kMsAdpcm : Family::kNone;
    default: return Family::kNone;
  }
}

}  // namespace

bool WaveCodecTakes(const SourceFormat& source) {
  if (source.tag == kFormatTagPcm && !source.extensible) return false;
  return FamilyOf(source) != Family::kNone;
}

CodecStream* OpenWaveCodec(const SourceFormat& s, const PcmFormat&) {
  int bytes = s.block_align / s.channels;
  switch (FamilyOf(s)) {
    case Family::kMulaw: return NewTracked<SampleCodec>(SampleCodec::Kind::kMulaw, s.channels, 1);
    case Family::kAlaw: return NewTracked<SampleCodec>(SampleCodec::Kind::kAlaw, s.channels, 1);
    case Family::kFloat:
      return NewTracked<SampleCodec>(
          bytes == 4 ? SampleCodec::Kind::kFloat32 : SampleCodec::Kind::kFloat64, s.channels, bytes);
    case Family::kInt: {
      constexpr SampleCodec::Kind kinds[] = {SampleCodec::Kind::kInt8, SampleCodec::Kind::kInt16,
                                             SampleCodec::Kind::kInt24, SampleCodec::Kind::kInt32};
      return NewTracked<SampleCodec>(kinds[bytes - 1], s.channels, bytes);
    }
    case Family::kIma: return NewTracked<ImaAdpcmCodec>(s.channels, s.block_align);
    case Family::kMsAdpcm: {
      // Extra bytes: samples per block (u16), coefficient count (u16), the coefficient pairs.
      // A record without them uses the seven standard pairs.
      int16_t coefs[kMaxMsAdpcmCoefs][2];
      int count = 7;
      std::memcpy(coefs, kMsAdpcmStandardCoefs, sizeof kMsAdpcmStandardCoefs);
      if (s.extra.size() >= 4) {
        count = ReadLe16(s.extra.data() + 2);
        if (count < 1 || count > kMaxMsAdpcmCoefs) return nullptr;
        if (s.extra.size() < 4 + 4 * static_cast<size_t>(count)) return nullptr;
        for (int i = 0; i < count; ++i) {
          coefs[i][0] = static_cast<int16_t>(ReadLe16(s.extra.data() + 4 + 4 * i));
          coefs[i][1] = static_cast<int16_t>(ReadLe16(s.extra.data() + 6 + 4 * i));
        }
      }
      return NewTracked<MsAdpcmCodec>(s.channels, s.block_align, coefs, count);
    }
    case Family::kNone: break;
  }
  return nullptr;
}

}  // namespace temlo
