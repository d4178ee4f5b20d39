// The PCM format record: the 18-byte layout of a WAVE file's "fmt " chunk, little-endian, used for
// every decoded sound and for every mixer buffer. Also the byte helpers the sound readers share.
#pragma once

#include <cstdint>
#include <cstring>

namespace temlo {

constexpr int kPcmFormatSize = 18;
constexpr uint16_t kFormatTagPcm = 1;

struct PcmFormat {
  uint16_t format_tag;         // 1 = PCM (always 1 for decoded output)
  uint16_t channels;           // interleaved channels
  uint32_t samples_per_sec;    // sample rate in Hz
  uint32_t avg_bytes_per_sec;  // block_align x samples_per_sec
  uint16_t block_align;        // bytes of one sample frame (all channels)
  uint16_t bits_per_sample;    // 8 or 16 for decoded output
  uint16_t extra_size;         // 0 for decoded output
};

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The record from its 18 bytes, and back.
inline PcmFormat PcmFormatFromBytes(const uint8_t* p) {
  return PcmFormat{ReadLe16(p),      ReadLe16(p + 2),  ReadLe32(p + 4), ReadLe32(p + 8),
                   ReadLe16(p + 12), ReadLe16(p + 14), ReadLe16(p + 16)};
}
inline void PcmFormatToBytes(const PcmFormat& f, uint8_t* p) {
  WriteLe16(p, f.format_tag);
  WriteLe16(p + 2, f.channels);
  WriteLe32(p + 4, f.samples_per_sec);
  WriteLe32(p + 8, f.avg_bytes_per_sec);
  WriteLe16(p + 12, f.block_align);
  WriteLe16(p + 14, f.bits_per_sample);
  WriteLe16(p + 16, f.extra_size);
}

// Equal in all 18 bytes.
inline bool SamePcmFormat(const PcmFormat& a, const PcmFormat& b) {
  uint8_t x[kPcmFormatSize], y[kPcmFormatSize];
  PcmFormatToBytes(a, x);
  PcmFormatToBytes(b, y);
  return std::memcmp(x, y, kPcmFormatSize) == 0;
}

// A 16-bit PCM record of the given channels and rate.
inline PcmFormat MakePcm16Format(int channels, uint32_t rate) {
  PcmFormat f{};
  f.format_tag = kFormatTagPcm;
  f.channels = static_cast<uint16_t>(channels);
  f.samples_per_sec = rate;
  f.bits_per_sample = 16;
  f.block_align = static_cast<uint16_t>(channels * 2);
  f.avg_bytes_per_sec = f.block_align * rate;
  return f;
}

// Limits every reader applies before it trusts a format: a sound of 1 to 8 channels at a rate the
// mixer can resample, so that sizes derived from it (buffers, ring lengths) stay small and sane.
constexpr int kMaxSoundChannels = 8;
constexpr uint32_t kMinSoundRate = 100;
constexpr uint32_t kMaxSoundRate = 384000;

}  // namespace temlo
