// RIFF/WAVE files: the chunk walk, and the two WAVE readers of the converter (PCM samples read as
// they are; any other format through a codec stream).
//
// The "fmt " chunk must follow "WAVE" directly; after it the chunks are walked up to "data", each
// other chunk skipped by its size rounded up to even. Every size is checked against the stream's
// length before it is used: a chunk that would reach past the end ends the walk as a failure, and
// a data chunk longer than what the stream holds is cut to what it holds.
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/sound/codec.h"
#include "engine/sound/converter_base.h"
#include "engine/sound/converter_kinds.h"

namespace temlo {
namespace {

// A format chunk larger than this is not a format record.
constexpr uint32_t kMaxFmtChunkSize = 4096;

struct WaveLayout {
  uint8_t* fmt;  // the whole fmt chunk, at least 18 bytes, zero-filled past its end (owned)
  int fmt_size;  // max(chunk size, 18)
  int data_start;
  int data_size;
};

bool ReadChunkHeader(const DataStream& s, char id[4], uint32_t* size) {
  uint8_t h[8];
  if (StreamRead(s, h, 8) != 8) return false;
  std::memcpy(id, h, 4);
  *size = ReadLe32(h + 4);
  return true;
}

bool IdIs(const char id[4], const char* want) { return std::memcmp(id, want, 4) == 0; }

// A fmt chunk of exactly 16 bytes has no trustworthy sample width: it is taken from the block.
void CorrectShortPcmRecord(uint8_t* fmt, uint32_t chunk_size) {
  if (chunk_size != 16 || ReadLe16(fmt) != kFormatTagPcm) return;
  int channels = ReadLe16(fmt + 2);
  int block_align = ReadLe16(fmt + 12);
  WriteLe16(fmt + 14, static_cast<uint16_t>(channels ? block_align / channels * 8 : 0));
  WriteLe16(fmt + 16, 0);
}

// Walks the file; on success the caller owns layout->fmt.
int ReadWaveLayout(const DataStream& s, WaveLayout* layout) {
  int64_t length = StreamLength(s);
  char id[4];
  uint32_t size;
  uint8_t wave[4];
  if (!ReadChunkHeader(s, id, &size) || !IdIs(id, "RIFF")) return -1;
  if (StreamRead(s, wave, 4) != 4 || std::memcmp(wave, "WAVE", 4) != 0) return -1;
  if (!ReadChunkHeader(s, id, &size) || !IdIs(id, "fmt ")) return -1;
  if (size > kMaxFmtChunkSize) return -1;
  int fmt_size = std::max<int>(static_cast<int>(size), kPcmFormatSize);
  auto* fmt = static_cast<uint8_t*>(TEMLO_ALLOC_ZEROED(fmt_size));
  if (!fmt) return -1;
  if (StreamRead(s, fmt, static_cast<int>(size)) != static_cast<int>(size)) {
    TEMLO_FREE(fmt);
    return -1;
  }
  CorrectShortPcmRecord(fmt, size);
  int64_t at = s.ops.tell(s.data) + (size & 1);  // an odd chunk carries a pad byte
  while (true) {
    if (at + 8 > length || s.ops.seek(s.data, static_cast<int>(at), 0) != 0 ||
        !ReadChunkHeader(s, id, &size)) {
      TEMLO_FREE(fmt);
      return -1;
    }
    at += 8;
    if (IdIs(id, "data")) break;
    at += static_cast<int64_t>(size) + (size & 1);
  }
  layout->fmt = fmt;
  layout->fmt_size = fmt_size;
  layout->data_start = static_cast<int>(at);
  layout->data_size = static_cast<int>(std::min<int64_t>(size, length - at));
  return 0;
}

}  // namespace

int OpenPcmWave(SoundConverter* c) {
  WaveLayout w;
  if (ReadWaveLayout(c->stream, &w) != 0) return -1;
  uint8_t head[kPcmFormatSize];
  std::memcpy(head, w.fmt, kPcmFormatSize);
  TEMLO_FREE(w.fmt);
  if (ReadLe16(head) != kFormatTagPcm) return -1;
  PcmFormat f = PcmFormatFromBytes(head);
  // The sample layout must make sense before anything is sized from it.
  if (f.channels < 1 || f.channels > kMaxSoundChannels) return -1;
  if (f.samples_per_sec < kMinSoundRate || f.samples_per_sec > kMaxSoundRate) return -1;
  if (f.block_align == 0 || f.block_align % f.channels != 0) return -1;
  int container = f.block_align / f.channels;
  if (container > 4 || f.bits_per_sample == 0 || f.bits_per_sample > container * 8) return -1;
  f.avg_bytes_per_sec = f.block_align * f.samples_per_sec;  // the only value the layout allows
  c->kind = kSoundPcmWave;
  c->format = f;
  c->data_start = w.data_start;
  c->data_size = w.data_size - w.data_size % f.block_align;
  return 0;
}

int OpenCodecWave(SoundConverter* c) {
  WaveLayout w;
  if (ReadWaveLayout(c->stream, &w) != 0) return -1;
  if (w.data_size <= 0) {
    TEMLO_FREE(w.fmt);
    return -1;
  }
  auto* block = static_cast<uint8_t*>(TEMLO_ALLOC(w.data_size));
  if (!block) {
    TEMLO_FREE(w.fmt);
    return -1;
  }
  int got = 0;
  if (c->stream.ops.seek(c->stream.data, w.data_start, 0) == 0) {
    got = StreamRead(c->stream, block, w.data_size);
  }
  c->stream.ops.seek(c->stream.data, w.data_start, 0);
  c->data_start = w.data_start;
  c->data_size = w.data_size;
  if (StartCodecKind(c, w.fmt, w.fmt_size, block, block, got) != 0) return -1;
  c->total_samples = -1;
  return 0;
}

}  // namespace temlo
