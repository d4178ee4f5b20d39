// Inside the sound converter: the file readers of each kind and what they share.
#pragma once

#include <cstdint>

#include "engine/sound/sound_converter.h"

namespace temlo {

// The readers, each trying the stream from offset 0. On success the converter's kind, format,
// data start and size (and the kind's own fields) are set; on failure everything the reader took
// is freed again and -1 returned.
int OpenPcmWave(SoundConverter* c);
int OpenCodecWave(SoundConverter* c);
int OpenOggVorbis(SoundConverter* c);
int OpenMpegAudio(SoundConverter* c);

// Codec kind, shared by WAVE and MPEG audio: takes the source format record (owned from here on),
// asks for a PCM output, reads the compressed data and opens the main and the spare codec stream.
// The compressed data is compressed_size bytes at compressed, inside the owned block. On failure
// frees the record, the block and whatever it opened.
int StartCodecKind(SoundConverter* c, uint8_t* record, int record_size, uint8_t* block,
                   uint8_t* compressed, int compressed_size);
void CloseCodecKind(SoundConverter* c);

// Ogg Vorbis: refill (bytes placed in the buffer, 0 at the end), seek, close.
int RefillOggVorbis(SoundConverter* c);
int SeekOggVorbis(SoundConverter* c, int sample);
void CloseOggVorbis(SoundConverter* c);

// Stream helpers. Bytes read (never more than size); the stream's length (its position is kept).
int StreamRead(const DataStream& s, void* dst, int size);
int64_t StreamLength(const DataStream& s);

}  // namespace temlo
