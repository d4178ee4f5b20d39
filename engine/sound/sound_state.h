// The base of the sound handles: the entry of a sound handle, the engine-wide sound state and what
// the handle operations (sound.cpp) and the stream-like sounds (sound_stream.cpp) both use,
// including the two calls the sound system makes above itself. It calls into neither of them:
// the stream-like half rests on this piece and the mixer, and the handle operations rest on both.
//
// A whole sound is decoded at load and copied into one to ten play buffers that share its sample
// memory; each play takes the next buffer in turn, so a sound can overlap itself. A stream-like
// sound has a ring buffer of six seconds fed 3 to 4 seconds ahead of the play cursor from up to
// three sources, once per message pump round. Sounds of the same format may share one ring buffer
// (a borrower plays through its lender's buffer; the one that plays last owns it).
#pragma once

#include <cstdint>

#include "engine/core/handle_table.h"
#include "engine/file/file.h"
#include "engine/sound/pcm_format.h"
#include "engine/sound/sound_converter.h"

namespace temlo {

// How PlaySoundHandle plays a sound (its play_type).
enum PlayType : int {
  kPlayWait = 0,        // plays and returns when the sound has ended
  kPlayBackground = 1,  // plays in the background, once
  kPlayLoop = 3,        // plays in the background, looping
};
constexpr int kPlayLoopBit = 2;  // the bit of a play type that makes it loop

class Mixer;
struct MixerBuffer;
struct SoundEntry;

constexpr int kMaxPlayBuffers = 10;
constexpr int kMaxStreamSources = 3;
constexpr int kStreamNotWritten = -800;  // write position before the first fill

struct PlayBuffer {
  int valid;            // 1 while the buffer exists
  MixerBuffer* buffer;  // the mixer's buffer
};

// One source of a stream-like sound: a sound file read through a converter.
struct StreamSource {
  int8_t loop_count;       // 0 play once, n n more times, -1 endlessly
  int type;                // 0 decoded in advance, 2 compressed in memory, 3 read from the file
  uint8_t* image;          // owned bytes the source reads (a PCM WAVE image or the file), or null
  int image_size;          // bytes of image
  DataStream stream;       // what the converter reads
  int has_memory_stream;   // 1 when `stream` is a memory stream of its own (closed at delete)
  int loop_start_sample;   // where an endless loop restarts (0)
  SoundConverter converter;  // the source's sound as PCM
  uint8_t owns_file;       // the source was opened from a path (type 3 keeps the file open)
};

// What only a whole sound has.
struct WholeSound {
  uint8_t* pcm;        // the decoded sound (owned); every play buffer holds a copy
  int pcm_size;        // bytes of pcm
  int current_buffer;  // the play buffer of the last play; a play takes the next one
};

// What only a stream-like sound has. Its ring buffer is buffers[0] of its entry, or of the sound
// it borrows from (then its own buffers[0] is not valid).
struct StreamSound {
  // The ring buffer and the places in it (byte offsets, each in [0, ring_size)).
  int ring_size;              // bytes: six seconds
  int write_position;         // the next write; kStreamNotWritten before the first fill
  int window_start;           // four seconds behind the write position; -1 before the first fill
  int last_cursor;            // the play cursor at the last look
  int end_write_position;     // where the last data ends
  int cursor_at_end;          // the play cursor when the last data was written
  int loop_restart_position;  // where the data of a loop's restart begins
  // The sources, played one after the other.
  StreamSource sources[kMaxStreamSources];
  int source_count;     // sources added
  int current_source;   // the source being read
  int repetitions;      // times the current source ran out so far
  int source_position;  // PCM bytes into the current source
  int total_samples;    // sample frames of all sources
  // Where the sound is.
  uint8_t prepared;      // 1 once the ring is set up for the sound's next data (feeding waits)
  uint8_t ended;         // 1 from writing the last data until the cursor passes its end
  uint8_t all_done;      // 1 once the last source ran out (cleared when the sound starts over)
  uint8_t loop_pending;  // 1 from writing a loop's restart until the cursor reaches it
  int loop_start;        // PCM bytes of the sound where the pending loop restarts
  int played_bytes;      // PCM bytes played since the start (for the current time)
  // The sharing of ring buffers: a borrower plays through its lender's ring buffer instead of
  // one of its own; a lender deleted while borrowed stays until its last borrower is gone.
  int union_handle;    // the sound whose ring buffer this one borrows, -1 none
  int union_users;     // sounds borrowing this one's ring buffer
  int current_owner;   // the sound playing this one's ring buffer now, -1 none
  int current_feeder;  // the sound whose data this one's ring buffer holds, 0 none yet
  int delete_pending;  // deleted while borrowed: goes with its last borrower
  // The stream list (SoundState::stream_head): every stream-like sound.
  SoundEntry* list_prev;  // the sound before this one, or null
  SoundEntry* list_next;  // the sound after this one, or null
};

// The entry of a sound handle (after the table's common head: check and handle). The handle
// table zero-fills it; a new entry borrows no ring buffer and has no ring owner (both -1).
struct SoundEntry : HandleEntry {
  // Both kinds.
  PlayBuffer buffers[kMaxPlayBuffers];  // a whole sound's play buffers; a stream-like one's ring
  int buffer_count;     // play buffers made (1 for a stream-like sound)
  PcmFormat format;     // the format of the sound's PCM (of every source of a stream-like sound)
  int is_stream;        // the kind: 1 stream-like (from its first source on), 0 a whole sound
  int play_type;        // of the last play: 0 waited for the end, 1 in the background, 3 looping
  int play_start_time;  // ms of the time base at the last play
  WholeSound whole;     // a whole sound's own part
  StreamSound stream;   // a stream-like sound's own part
};

// The engine-wide sound state.
struct SoundState {
  Mixer* mixer;                // the sound device; null while the sound system is not started
  MixerBuffer* silent;         // the silent looping buffer, or null
  int create_type;             // 0 whole sounds, 1..3 stream-like
  SoundEntry* stream_head;     // the stream list: every stream-like sound
};
extern SoundState g_sound;

// The sound device (null while the sound system is not started), for tests and the start-up log.
Mixer* SoundMixer();
// The entry of a live sound handle, or null (also while the sound system is not started).
SoundEntry* GetSound(int sound);
// True when the buffer exists and plays.
bool BufferPlaying(MixerBuffer* buffer);
// The time base in milliseconds (31 bits).
int SoundTimeMs();
// Logs a message that carries no line feed of its own as a line of its own. Returns -1.
int LogLine(const char* text);

// The sound system's two calls above itself.
// The engine's fatal-error exit (FatalError: logs the text, shuts down, ends the process).
[[noreturn]] void SoundFatalError(const char* text);
// One round of the message pump the application layer installs at start-up, without the engine
// lock (a play that waits for its end runs it): 0 while the engine runs, -1 once it is closing.
int PumpSoundWait();

}  // namespace temlo
