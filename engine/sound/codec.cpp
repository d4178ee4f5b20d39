// Codec streams: parsing of source format records and the choice of codec family.
#include "engine/sound/codec.h"

#include "engine/sound/tracked_object.h"

namespace temlo {

// The record's first kPcmFormatSize bytes are copied into a zeroed head, so fields past the end of
// a short record read as zero. A 16-byte record therefore gets an extra size of 0 and an empty
// extra.
int ParseSourceFormat(std::span<const uint8_t> record, SourceFormat* out) {
  if (record.size() < 16) return -1;
  uint8_t head[kPcmFormatSize] = {};
  std::memcpy(head, record.data(), record.size() < sizeof head ? record.size() : sizeof head);
  PcmFormat f = PcmFormatFromBytes(head);
  SourceFormat s{};
  s.tag = f.format_tag;
  s.channels = f.channels;
  s.rate = f.samples_per_sec;
  s.avg_bytes_per_sec = f.avg_bytes_per_sec;
  s.block_align = f.block_align;
  s.bits_per_sample = f.bits_per_sample;
  // Extra is the smaller of the bytes present and the declared extra size. For example, a 40-byte
  // record whose head declares 10 extra bytes gives a 10-byte extra.
  if (record.size() > kPcmFormatSize) {
    size_t extra = record.size() - kPcmFormatSize;
    if (f.extra_size < extra) extra = f.extra_size;  // bytes past the declared extra are padding
    s.extra = record.subspan(kPcmFormatSize, extra);
  }
  if (s.channels < 1 || s.channels > kMaxSoundChannels) return -1;
  if (s.rate < kMinSoundRate || s.rate > kMaxSoundRate) return -1;
  if (s.block_align < 1) return -1;
  // The extensible record names its real format in the first two bytes of its sub-format GUID.
  if (s.tag == kFormatTagExtensible) {
    // The sub-format tag is read at offset 6 of extra, and this check of 22 bytes keeps that read
    // inside the record.
    if (s.extra.size() < 22) return -1;
    s.tag = ReadLe16(s.extra.data() + 6);
    s.extensible = true;
    // An extensible record whose sub-format is itself extensible is refused.
    if (s.tag == kFormatTagExtensible) return -1;
  }
  *out = s;
  return 0;
}

int CodecSuggestPcm(std::span<const uint8_t> source_format, PcmFormat* out) {
  SourceFormat s;
  if (ParseSourceFormat(source_format, &s) != 0) return -1;
  if (!WaveCodecTakes(s) && !MpegCodecTakes(s)) return -1;
  *out = MakePcm16Format(s.channels, s.rate);
  return 0;
}

CodecStream* CodecOpen(std::span<const uint8_t> source_format, const PcmFormat& out) {
  SourceFormat s;
  if (ParseSourceFormat(source_format, &s) != 0) return nullptr;
  PcmFormat expected = MakePcm16Format(s.channels, s.rate);
  // Any out other than the 16-bit format that CodecSuggestPcm gives is refused. The wave family is
  // tried first, so a record that both families take opens a wave codec.
  if (!SamePcmFormat(out, expected)) return nullptr;
  if (WaveCodecTakes(s)) return OpenWaveCodec(s, out);
  if (MpegCodecTakes(s)) return OpenMpegCodec(s, out);
  return nullptr;
}

void CodecClose(CodecStream* stream) { DeleteTracked(stream); }

}  // namespace temlo
