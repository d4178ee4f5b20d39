// Sound handles: start-up and shutdown of the sound device, loading, playing, querying and
// deleting sounds of both kinds (sound.cpp). The public operations are in temlo.h ("Sound"); this
// header holds the internal ones. The entry and the engine-wide state are in sound_state.h, the
// stream-like sounds' own operations in sound_stream.h.
#pragma once

namespace temlo {

// Issues a sound handle with an empty entry: a new one (requested_handle -1), or requested_handle
// again. The handle, or -1 (logged when the table is full or out of memory).
int AddSoundData(int requested_handle);

// The level SetSoundVolume sets for a volume of 0..255: 1000 x log10(v / 255), truncated.
int SoundVolumeLevel(int volume);

}  // namespace temlo
