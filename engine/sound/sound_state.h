// The base of the sound handles: the entry of a sound handle, the engine-wide sound state and what
// the handle operations (sound.cpp) and the stream-like sounds (sound_stream.cpp) both use. It
// calls into neither of them: the stream-like half rests on this piece and the mixer, and the
// handle operations rest on both.
//
// A whole sound is decoded at load and copied into one to ten play buffers that share its sample
// memory; each play takes the next buffer in turn, so a sound can overlap itself. A stream-like
// sound has a ring buffer of six seconds fed 3 to 4 seconds ahead of the play cursor from up to
// three sources, once per message pump round. Sounds of the same format may share one ring buffer
// (a borrower plays through its lender's buffer; the one that plays last owns it).
#pragma once

#include <cstdint>

#include "engine/file/file.h"
#include "engine/sound/pcm_format.h"
#include "engine/sound/sound_converter.h"
#include "engine/core/handle_table.h"

namespace temlo {

class Mixer;
struct MixerBuffer;

constexpr int kMaxPlayBuffers = 10;
constexpr int kMaxStreamSources = 3;
constexpr int kStreamNotWritten = -800;  // write position before the first fill

struct PlayBuffer {
  int valid;             // 1 while the buffer exists
  MixerBuffer* buffer;
};

struct StreamSource {
  int8_t loop_count;       // 0 play once, n n more times, -1 endlessly
  int type;                // 0 decoded in advance, 2 compressed in memory, 3 read from the file
  uint8_t* image;          // owned bytes the source reads (a PCM WAVE image or the file), or null
  int image_size;
  DataStream stream;       // what the converter reads
  int has_memory_stream;   // 1 when `stream` is a memory stream of its own (closed at delete)
  int loop_start_sample;   // where an endless loop restarts (0)
  SoundConverter converter;
  uint8_t owns_file;       // the source was opened from a path (type 3 keeps the file open)
};

// The entry of a sound handle (after the table's common head: check and handle).
struct SoundEntry : HandleEntry {
  PlayBuffer buffers[kMaxPlayBuffers];
  int buffer_count;
  int current_buffer;  // the buffer of the last play; a play takes the next one
  PcmFormat format;
  int is_stream;
  // Whole sounds.
  uint8_t* pcm;  // the decoded sound (owned)
  int pcm_size;
  int play_type;        // of the last play
  int play_start_time;  // ms of the time base at the last play
  // Stream-like sounds.
  int union_handle;     // the sound whose ring buffer this one borrows, -1 none
  int union_users;      // sounds borrowing this one's ring buffer
  int current_owner;    // the sound playing this one's ring buffer now, -1 none
  int current_feeder;   // the sound whose data this one's ring buffer holds, 0 none yet
  int delete_pending;   // deleted while borrowed: goes with its last borrower
  int ring_size;        // bytes: six seconds
  int write_position;   // ring offset of the next write; kStreamNotWritten before the first fill
  int window_start;     // ring offset four seconds behind the write position; -1 before
  StreamSource sources[kMaxStreamSources];
  int source_count;
  int current_source;
  int repetitions;       // of the current source
  int source_position;   // PCM bytes into the current source
  int total_samples;     // of all sources
  uint8_t prepared, ended, all_done, loop_pending;
  int end_write_position;  // ring offset where the last data ends
  int cursor_at_end;       // play cursor when the last data was written
  int loop_start;          // PCM bytes of the sound where a loop restarts
  int loop_restart_position;  // ring offset where the restarted data begins
  int last_cursor;         // play cursor at the last feeding
  int played_bytes;        // PCM bytes played since the start (for the current time)
  SoundEntry* stream_prev;  // the stream list
  SoundEntry* stream_next;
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

}  // namespace temlo
