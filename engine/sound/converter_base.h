// What the sound converter (sound_converter.cpp) and its readers of each kind (converter_kinds.h)
// both use: reading the stream, and the start and close of the codec kind. Calls neither of them.
#pragma once

#include <cstdint>

#include "engine/sound/sound_converter.h"

namespace temlo {

// Stream helpers. Bytes read (never more than size); the stream's length (its position is kept).
int StreamRead(const DataStream& s, void* dst, int size);
int64_t StreamLength(const DataStream& s);

// Codec kind, shared by WAVE and MPEG audio: takes the source format record (owned from here on),
// asks for a PCM output, reads the compressed data and opens the main and the spare codec stream.
// The compressed data is compressed_size bytes at compressed, inside the owned block. On failure
// frees the record, the block and whatever it opened.
int StartCodecKind(SoundConverter* c, uint8_t* record, int record_size, uint8_t* block,
                   uint8_t* compressed, int compressed_size);
void CloseCodecKind(SoundConverter* c);

}  // namespace temlo
