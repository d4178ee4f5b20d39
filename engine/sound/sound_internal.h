// Inside the sound handles: the engine-wide sound state and what the whole-sound and the
// stream-like halves share.
#pragma once

#include "engine/core/handle_table.h"
#include "engine/sound/sound.h"

namespace temlo {

struct SoundState {
  Mixer* mixer;                // the sound device; null while the sound system is not started
  MixerBuffer* silent;         // the silent looping buffer, or null
  int create_type;             // 0 whole sounds, 1..3 stream-like
  SoundEntry* stream_head;     // the stream list: every stream-like sound
};
extern SoundState g_sound;

HandleTable& SoundTable();
// The entry of a live sound handle, or null (also while the sound system is not started).
SoundEntry* GetSound(int sound);
// True when the buffer exists and plays.
bool BufferPlaying(MixerBuffer* buffer);
// The time base in milliseconds (31 bits).
int SoundTimeMs();

// Logs a message that carries no line feed of its own as a line of its own. Returns -1.
int LogLine(const char* text);

// Stream-like sounds (sound_stream.cpp).
int PlayStreamSound(SoundEntry* e, int play_type, int from_top);
int StopStreamSound(SoundEntry* e);
int CheckStreamPlaying(SoundEntry* e);
int StreamCurrentTime(SoundEntry* e);
// The first steps of deleting a stream-like sound: stop it, let go of a borrowed buffer (deleting
// a lender that waits for it). 1 when other sounds still borrow this one's buffer: it stays,
// delete pending. 0 when the entry may go.
int DetachStreamSound(SoundEntry* e);
// Frees the sources and the ring buffer and takes the sound off the stream list.
void ReleaseStreamResources(SoundEntry* e);

}  // namespace temlo
