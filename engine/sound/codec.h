// Codec streams: conversion of compressed sound data into 16-bit PCM, one chunk at a time.
//
// A codec stream is opened for a source format record (a WAVE file's whole "fmt " chunk, or a
// built MPEG record) and converts block-aligned: it only ever takes whole source blocks (whole
// frames for MPEG audio) and only as many as fit into the destination, and reports how much of the
// source and of the destination it used. Data it did not take is offered again with the next
// chunk. Formats: mu-law, A-law, IMA ADPCM, MS ADPCM, IEEE float, the extensible record over PCM
// or float, and MPEG audio Layers I to III (through libmpg123).
#pragma once

#include <cstdint>
#include <span>

#include "engine/sound/pcm_format.h"

namespace temlo {

constexpr uint16_t kFormatTagMsAdpcm = 0x0002;
constexpr uint16_t kFormatTagFloat = 0x0003;
constexpr uint16_t kFormatTagAlaw = 0x0006;
constexpr uint16_t kFormatTagMulaw = 0x0007;
constexpr uint16_t kFormatTagImaAdpcm = 0x0011;
constexpr uint16_t kFormatTagMpeg = 0x0050;
constexpr uint16_t kFormatTagMpegLayer3 = 0x0055;
constexpr uint16_t kFormatTagExtensible = 0xFFFE;

// Size of the built MPEG Layer-3 record: the 18-byte head and its 12 extra bytes.
constexpr int kMpegLayer3FormatSize = 30;

class CodecStream {
 public:
  virtual ~CodecStream() = default;

  // One conversion step. `last` says that no source data follows this chunk, so a short final
  // block is converted too rather than waiting for bytes that will never come.
  struct Chunk {
    const uint8_t* source;
    int source_size;
    uint8_t* destination;
    int destination_size;
    bool last;
    int source_used;       // out
    int destination_used;  // out
  };
  // 0, or -1 when the stream cannot go on (the caller ends the sound there).
  virtual int Convert(Chunk* chunk) = 0;
  // Output bytes that source_bytes of source data yield at most (an estimate for sizing buffers).
  virtual int64_t EstimateOutputSize(int64_t source_bytes) const = 0;
};

// The PCM format a source format converts to (always 16-bit, the source's channels and rate).
// 0, or -1 when no codec here takes the source.
int CodecSuggestPcm(std::span<const uint8_t> source_format, PcmFormat* out);

// A fresh conversion stream from source_format to out (as suggested), or null.
CodecStream* CodecOpen(std::span<const uint8_t> source_format, const PcmFormat& out);
void CodecClose(CodecStream* stream);

// --- Internal: the codec families ----------------------------------------------------------------

// What every codec needs from a source format record, parsed and checked.
struct SourceFormat {
  uint16_t tag;     // the record's tag; for the extensible record, the sub-format's tag
  bool extensible;  // the record was the extensible one
  int channels;
  uint32_t rate;
  uint32_t avg_bytes_per_sec;
  int block_align;
  int bits_per_sample;
  std::span<const uint8_t> extra;  // bytes after the 18-byte head (the extensible record's too)
};
// 0 when the record is at least 16 bytes, its extra size fits and channels and rate are in the
// range every sound reader accepts.
int ParseSourceFormat(std::span<const uint8_t> record, SourceFormat* out);

// Codecs of the simple WAVE formats (engine/sound/wave_codecs.cpp).
bool WaveCodecTakes(const SourceFormat& source);
CodecStream* OpenWaveCodec(const SourceFormat& source, const PcmFormat& out);

// MPEG audio through libmpg123 (engine/sound/mpeg_codec.cpp).
bool MpegCodecTakes(const SourceFormat& source);
CodecStream* OpenMpegCodec(const SourceFormat& source, const PcmFormat& out);

}  // namespace temlo
