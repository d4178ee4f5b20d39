// The sound converter: turns a sound file read through a DataStream into plain PCM on demand.
//
// Three kinds of file are recognised, tried in this order: a RIFF/WAVE file of PCM samples (read
// from the stream as they are), a RIFF/WAVE file of any other format decoded through a codec
// stream, an Ogg Vorbis file (through vorbisfile, reading the stream as it goes), and an MPEG audio
// file (ID3 tags passed over, decoded through a codec stream). Compressed data of the codec kind is
// read into memory whole at open, so decoding never touches the stream again; a second, fresh
// codec stream is kept ready so that a backward seek (a loop to the start) swaps streams instead
// of opening one on the spot. No allocation happens while reading or seeking.
//
// The converter writes no log lines: its callers report failures. It never closes its stream.
#pragma once

#include <cstdint>

#include "engine/file/file.h"
#include "engine/sound/pcm_format.h"

struct OggVorbis_File;

namespace temlo {

class CodecStream;

enum SoundConverterKind : int {
  kSoundPcmWave = 0,    // PCM WAVE: samples read from the stream as they are
  kSoundCodec = 1,      // WAVE of another format, or MPEG audio: decoded by a codec stream
  kSoundOggVorbis = 2,  // Ogg Vorbis through vorbisfile
};

struct SoundConverter {
  int initialized;  // 1 between a successful open and the close
  int end_reached;  // 1 once a read ran out of data; cleared by a seek
  int kind;         // SoundConverterKind
  DataStream stream;  // the caller's stream (a copy of its operations and data word)
  int data_start;     // stream offset where the sound data begins
  int data_size;      // bytes of source data (Ogg Vorbis: the exact PCM byte size)
  PcmFormat format;   // the output format

  uint8_t* buffer;   // decode buffer (owned), buffer_size bytes
  int buffer_size;
  int valid;        // bytes in the buffer not yet handed out
  int read_offset;  // buffer offset of the next valid byte
  int position;     // PCM bytes handed out since the start of the sound (the seek coordinate)

  // Codec kind.
  uint8_t* source_format;    // the source format record (owned)
  int source_format_size;
  uint8_t* compressed;       // the compressed data (inside compressed_block)
  int compressed_size;
  int consumed;              // compressed bytes already taken by the main codec stream
  uint8_t* compressed_block;  // owned block holding the compressed data
  CodecStream* main_codec;   // converting now
  CodecStream* spare_codec;  // fresh, for the restart of a backward seek
  int source_block_align;    // a conversion chunk holds at least one whole source block
  int total_samples;         // MPEG audio: from the frame scan; -1 for a WAVE file

  // Ogg Vorbis.
  OggVorbis_File* vorbis;  // decoder state (owned)
  int vorbis_open;         // 1 while the decoder state must be cleared
  int vorbis_bytes_per_sample;  // always 2
};

// All return 0 for success and -1 for failure unless said otherwise.
int OpenSoundConverter(const DataStream& stream, SoundConverter* converter);
// Copies up to size PCM bytes; the number copied (0 once the end was reached), -1 if the converter
// is not open.
int ReadSoundConverter(SoundConverter* converter, void* destination, int size);
// Moves to the sample frame given (0 = start). Within 16 bytes of the current place nothing moves.
void SeekSoundConverter(SoundConverter* converter, int sample);
int GetSoundConverterFormat(const SoundConverter* converter, PcmFormat* format);
// The PCM byte size a whole-sound buffer is sized with (for Ogg Vorbis, room for 44 100 more
// sample frames than announced; for a WAVE through a codec, the codec's estimate). -1 if not open.
int GetSoundConverterPcmSize(SoundConverter* converter);
// Decodes the whole sound into one buffer from the engine allocator (the caller frees it) and
// reports its size (the exact decoded size, or a PCM WAVE's data size) and format.
int ConvertWholeSound(SoundConverter* converter, uint8_t** buffer, int* size, PcmFormat* format);
// Releases everything the converter owns; -1 if it was not open.
int CloseSoundConverter(SoundConverter* converter);

}  // namespace temlo
