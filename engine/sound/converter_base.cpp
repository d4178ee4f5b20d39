// What the sound converter and its readers of each kind both use: reading the stream, and the
// start and close of the codec kind.
#include "engine/sound/converter_base.h"

#include <algorithm>

#include "engine/core/alloc.h"
#include "engine/sound/codec.h"

namespace temlo {

int StreamRead(const DataStream& s, void* dst, int size) {
  if (size <= 0) return 0;
  // With an element size of 1, the returned count is in bytes. It is clamped so callers never see
  // more than they asked for.
  size_t got = s.ops.read(dst, 1, static_cast<size_t>(size), s.data);
  return static_cast<int>(std::min<size_t>(got, static_cast<size_t>(size)));
}

int64_t StreamLength(const DataStream& s) {
  int here = s.ops.tell(s.data);
  // This seeks to the end (whence 2) to read the length, then goes back to the saved position
  // (whence 0). If the seek to the end fails, -1 comes back and the position was not moved.
  if (s.ops.seek(s.data, 0, 2) != 0) return -1;
  int64_t length = s.ops.tell(s.data);
  s.ops.seek(s.data, here, 0);
  return length;
}

int StartCodecKind(SoundConverter* c, uint8_t* record, int record_size, uint8_t* block,
                   uint8_t* compressed, int compressed_size) {
  // All fields are stored before anything can fail, so that CloseCodecKind frees the record and
  // the block on every failure path.
  c->kind = kSoundCodec;
  c->source_format = record;
  c->source_format_size = record_size;
  c->compressed_block = block;
  c->compressed = compressed;
  c->compressed_size = compressed_size;
  c->consumed = 0;
  std::span<const uint8_t> source{record, static_cast<size_t>(record_size)};
  SourceFormat parsed;
  // Two parses are needed: the suggestion fills c->format, and the second parse supplies
  // block_align.
  if (CodecSuggestPcm(source, &c->format) != 0 || ParseSourceFormat(source, &parsed) != 0) {
    CloseCodecKind(c);
    return -1;
  }
  c->source_block_align = parsed.block_align;
  c->main_codec = CodecOpen(source, c->format);
  c->spare_codec = CodecOpen(source, c->format);
  if (!c->main_codec || !c->spare_codec) {
    CloseCodecKind(c);
    return -1;
  }
  return 0;
}

void CloseCodecKind(SoundConverter* c) {
  CodecClose(c->main_codec);
  CodecClose(c->spare_codec);
  TEMLO_FREE(c->source_format);
  TEMLO_FREE(c->compressed_block);
  c->main_codec = c->spare_codec = nullptr;
  // compressed is only cleared, never freed, because it points inside compressed_block.
  c->source_format = c->compressed_block = c->compressed = nullptr;
  c->source_format_size = c->compressed_size = c->consumed = 0;
}

}  // namespace temlo
