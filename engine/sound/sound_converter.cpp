// The sound converter: recognition, reading through the decode buffer, seeking, sizes, whole-sound
// conversion and closing. The readers of each kind live in wave_file.cpp, mpeg_file.cpp and
// ogg_vorbis.cpp (converter_kinds.h); what they and this file both use is in converter_base.cpp.
#include "engine/sound/sound_converter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/sound/codec.h"
#include "engine/sound/converter_base.h"
#include "engine/sound/converter_kinds.h"

namespace temlo {
namespace {

// Source bytes offered to a codec stream per conversion step (at least one whole source block).
constexpr int kCodecChunkSize = 2048;
constexpr int kOggBufferSize = 4096;
// Seeks closer than this to the current place are not worth a move.
constexpr int kSeekDeadZone = 16;

// One refill of the decode buffer at offset 0: the number of valid bytes, 0 at the end.
int Refill(SoundConverter* c) {
  switch (c->kind) {
    case kSoundPcmWave: {
      int where = c->stream.ops.tell(c->stream.data) - c->data_start;
      if (where < 0 || where >= c->data_size) return 0;
      return StreamRead(c->stream, c->buffer, std::min(c->data_size - where, c->buffer_size));
    }
    case kSoundCodec:
      // A chunk that takes source bytes without giving output (junk between frames) is followed by
      // the next one; the sound ends when the data is used up or the codec can take nothing more.
      while (c->consumed < c->compressed_size) {
        int left = c->compressed_size - c->consumed;
        int chunk = std::min(std::max(kCodecChunkSize, c->source_block_align), left);
        CodecStream::Chunk step{c->compressed + c->consumed, chunk, c->buffer, c->buffer_size,
                                chunk == left, 0, 0};
        if (c->main_codec->Convert(&step) != 0 || (step.source_used == 0 && step.destination_used == 0)) {
          c->consumed = c->compressed_size;
          return 0;
        }
        c->consumed += step.source_used;
        if (step.destination_used > 0) return step.destination_used;
      }
      return 0;
    case kSoundOggVorbis: return RefillOggVorbis(c);
  }
  return 0;
}

void SkipInBuffer(SoundConverter* c, int bytes) {
  bytes = std::clamp(bytes, 0, c->valid);
  c->read_offset += bytes;
  c->position += bytes;
  c->valid -= bytes;
}

// The codec kind's move to a byte target: forwards inside the buffer or by decoding; backwards by
// a restart on the spare stream, which becomes the main one while the old main one is reopened.
void SeekCodec(SoundConverter* c, int target) {
  if (target < c->position) {
    CodecStream* fresh = CodecOpen({c->source_format, static_cast<size_t>(c->source_format_size)},
                                   c->format);
    CodecClose(c->main_codec);
    c->main_codec = c->spare_codec;
    c->spare_codec = fresh;  // null if it could not be opened: the next restart opens one then
    if (!c->main_codec) {
      c->main_codec = CodecOpen({c->source_format, static_cast<size_t>(c->source_format_size)},
                                c->format);
    }
    c->consumed = c->position = c->valid = c->read_offset = 0;
    if (!c->main_codec) {
      c->consumed = c->compressed_size;  // no stream to decode with: the sound is over
      return;
    }
  }
  while (c->position + c->valid < target) {
    c->position += c->valid;
    c->valid = c->read_offset = 0;
    c->valid = Refill(c);
    if (c->valid == 0) return;
  }
  SkipInBuffer(c, target - c->position);
}

// Moves to a byte target; `force` also moves when the target is within the dead zone.
void SeekToByte(SoundConverter* c, int64_t target64, bool force) {
  int target = static_cast<int>(std::clamp<int64_t>(target64, 0, INT_MAX));
  if (!force && std::abs(static_cast<int64_t>(target) - c->position) < kSeekDeadZone) return;
  bool past_end = false;
  switch (c->kind) {
    case kSoundPcmWave:
      c->stream.ops.seek(c->stream.data, static_cast<int>(std::min<int64_t>(
                                              static_cast<int64_t>(c->data_start) + target, INT_MAX)),
                         0);
      c->position = target;
      c->valid = c->read_offset = 0;
      break;
    case kSoundCodec: SeekCodec(c, target); break;
    case kSoundOggVorbis:
      // A target the decoder cannot reach (past the end) leaves nothing to read.
      past_end = SeekOggVorbis(c, target / c->format.block_align) != 0;
      c->valid = c->read_offset = 0;
      c->position = target;
      break;
  }
  c->end_reached = past_end ? 1 : 0;
}

void ReleaseKind(SoundConverter* c) {
  if (c->kind == kSoundCodec) CloseCodecKind(c);
  if (c->kind == kSoundOggVorbis) CloseOggVorbis(c);
}

}  // namespace

int OpenSoundConverter(const DataStream& stream, SoundConverter* c) {
  std::memset(c, 0, sizeof *c);
  c->stream = stream;
  c->total_samples = -1;
  static int (*const kReaders[])(SoundConverter*) = {OpenPcmWave, OpenCodecWave, OpenOggVorbis,
                                                     OpenMpegAudio};
  bool found = false;
  for (auto* reader : kReaders) {
    stream.ops.seek(stream.data, 0, 0);
    if (reader(c) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return -1;

  const PcmFormat& f = c->format;
  int64_t size = 0;
  if (c->kind == kSoundPcmWave) size = f.avg_bytes_per_sec;
  else if (c->kind == kSoundOggVorbis) size = kOggBufferSize;
  else if (c->total_samples < 0) {
    // WAVE through a codec: one second, and never less than one source block's output, which
    // the codec only converts whole.
    size = std::max<int64_t>(f.avg_bytes_per_sec,
                             c->main_codec->EstimateOutputSize(c->source_block_align));
  }
  else size = static_cast<int64_t>(f.avg_bytes_per_sec) * 4 / 3 / 2;  // MPEG: two thirds
  c->buffer_size = static_cast<int>(size);
  c->buffer = static_cast<uint8_t*>(TEMLO_ALLOC(c->buffer_size));
  if (!c->buffer) {
    c->initialized = 1;
    CloseSoundConverter(c);
    return -1;
  }
  c->valid = c->read_offset = c->position = 0;
  c->end_reached = 0;
  c->initialized = 1;
  return 0;
}

int ReadSoundConverter(SoundConverter* c, void* destination, int size) {
  if (!c->initialized) return -1;
  if (c->end_reached) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  int copied = 0;
  while (copied < size) {
    if (c->valid == 0) {
      c->read_offset = 0;
      c->valid = Refill(c);
      if (c->valid == 0) {
        c->end_reached = 1;
        break;
      }
    }
    int n = std::min(size - copied, c->valid);
    std::memcpy(out + copied, c->buffer + c->read_offset, n);
    copied += n;
    c->read_offset += n;
    c->position += n;
    c->valid -= n;
  }
  return copied;
}

void SeekSoundConverter(SoundConverter* c, int sample) {
  if (!c->initialized) return;
  SeekToByte(c, static_cast<int64_t>(sample) * c->format.block_align, false);
}

int GetSoundConverterFormat(const SoundConverter* c, PcmFormat* format) {
  if (!c->initialized) return -1;
  *format = c->format;
  return 0;
}

int GetSoundConverterPcmSize(SoundConverter* c) {
  if (!c->initialized) return -1;
  const PcmFormat& f = c->format;
  switch (c->kind) {
    case kSoundPcmWave: return c->data_size;
    case kSoundCodec:
      if (c->total_samples >= 0) return c->total_samples * f.block_align;
      return static_cast<int>(std::min<int64_t>(
          c->main_codec ? c->main_codec->EstimateOutputSize(c->compressed_size) : 0, INT_MAX));
    case kSoundOggVorbis: {
      int64_t frames = c->data_size / f.block_align;
      return static_cast<int>(f.channels * (frames + 44100) * 2);
    }
  }
  return -1;
}

int ConvertWholeSound(SoundConverter* c, uint8_t** buffer, int* size, PcmFormat* format) {
  int capacity = GetSoundConverterPcmSize(c);
  if (capacity < 0) return -1;
  auto* pcm = static_cast<uint8_t*>(TEMLO_ALLOC(std::max(capacity, 1)));
  if (!pcm) return -1;
  // From the very start, whatever was read before.
  SeekToByte(c, 0, true);
  int total = 0;
  if (c->kind == kSoundPcmWave) {
    total = StreamRead(c->stream, pcm, capacity);
    std::memset(pcm + total, 0, capacity - total);  // what the stream no longer held is silence
    total = capacity;
    c->position = capacity;
  } else {
    // The size is an estimate for a WAVE through a codec and a bound for the others; a sound that
    // decodes to more than it gets a larger buffer rather than losing its end.
    while (true) {
      int got = ReadSoundConverter(c, pcm + total, capacity - total);
      total += got > 0 ? got : 0;
      if (total < capacity || c->end_reached || capacity == INT_MAX) break;
      // Full: look whether anything follows before growing for it.
      uint8_t probe[4096];
      int more = ReadSoundConverter(c, probe, sizeof probe);
      if (more <= 0) break;
      int grown = static_cast<int>(std::min<int64_t>(capacity + capacity / 2 + 65536, INT_MAX));
      auto* bigger = static_cast<uint8_t*>(TEMLO_REALLOC(pcm, grown));
      if (!bigger) {
        TEMLO_FREE(pcm);
        return -1;
      }
      pcm = bigger;
      capacity = grown;
      std::memcpy(pcm + total, probe, more);
      total += more;
    }
  }
  *buffer = pcm;
  *size = total;
  *format = c->format;
  return 0;
}

int CloseSoundConverter(SoundConverter* c) {
  if (!c->initialized) return -1;
  TEMLO_FREE(c->buffer);
  c->buffer = nullptr;
  ReleaseKind(c);
  c->initialized = 0;
  return 0;
}

}  // namespace temlo
