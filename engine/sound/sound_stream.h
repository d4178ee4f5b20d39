// Stream-like sounds: a sound fed into a six-second ring buffer from up to three sources while it
// plays, and ring buffers shared between sounds of one format. Rests on the sound state
// (sound_state.h) and the mixer; the handle operations (sound.cpp) call in here for a sound of
// this kind, nothing here calls them.
#pragma once

#include "engine/file/file.h"
#include "engine/sound/sound_state.h"

namespace temlo {

// Adds a source to the sound (an issued entry, empty or already stream-like) of the given type
// (0 or 1 decoded in advance, 2 compressed in memory, 3 read from the stream as it plays). The
// first source makes the sound stream-like with that source's format: it gets a ring buffer of
// its own, or borrows union_handle's when that is a stream-like sound of the same format that
// borrows none itself. *copied (when given) is 1 when the source holds a copy of the stream's
// bytes, so the caller may close it; 0 when the source reads the stream itself. 0, or -1 (logged).
int AddSreamSound(const DataStream& stream, int loop_count, int sound, int source_type,
                  int* copied, int union_handle);
// The same over a file opened from a path, or over bytes in memory. 0, or -1 (logged).
int AddStreamSoundFile(const char* path, int loop_count, int sound, int source_type,
                       int union_handle);
int AddStreamSoundMemory(const void* image, int size, int loop_count, int sound, int source_type,
                         int union_handle);
// Sets the ring buffer up for the sound's next data and makes the first fill (nothing when the
// sound does not own its ring, is prepared already or plays). 0, or -1 without a ring buffer.
int PrepareStreamSound(int sound);
// One feeding of the sound's ring buffer (nothing unless the sound owns its ring and is
// prepared). 0, or -1 for a bad handle, without a ring buffer, with the play cursor outside the
// written window, or when the ring could not be locked.
int RefillStreamSound(int sound);

// The handle operations on a stream-like sound.
// Takes the ring buffer and plays it. 1 when it started, 0 when it was playing and from_top 0
// left it so, -1 on failure. Waiting for the end (play type 0) is the caller's.
int PlayStreamSound(SoundEntry* e, int play_type, int from_top);
int StopStreamSound(SoundEntry* e);
int CheckStreamPlaying(SoundEntry* e);
int StreamCurrentTime(SoundEntry* e);
// The first steps of deleting a stream-like sound: stop it, give back a borrowed ring buffer. 1
// when other sounds still borrow this one's buffer: it stays, delete pending; 0 when the entry
// may go. *lender_due is the handle of a lender that was deleted while this sound borrowed its
// buffer and has now lost its last borrower (the caller deletes it), else -1.
int DetachStreamSound(SoundEntry* e, int* lender_due);
// Frees the sources and the ring buffer and takes the sound off the stream list.
void ReleaseStreamResources(SoundEntry* e);

}  // namespace temlo
