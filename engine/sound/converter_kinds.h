// Inside the sound converter: the file readers of each kind, which the converter calls
// (sound_converter.cpp). They rest on converter_base.h and never call the converter back.
#pragma once

#include "engine/sound/sound_converter.h"

namespace temlo {

// The readers, each trying the stream from offset 0. On success the converter's kind, format,
// data start and size (and the kind's own fields) are set; on failure everything the reader took
// is freed again and -1 returned.
int OpenPcmWave(SoundConverter* c);  // wave_file.cpp
int OpenCodecWave(SoundConverter* c);
int OpenOggVorbis(SoundConverter* c);  // ogg_vorbis.cpp
int OpenMpegAudio(SoundConverter* c);  // mpeg_file.cpp

// Ogg Vorbis: refill (bytes placed in the buffer, 0 at the end), seek, close.
int RefillOggVorbis(SoundConverter* c);
int SeekOggVorbis(SoundConverter* c, int sample);
void CloseOggVorbis(SoundConverter* c);

}  // namespace temlo
