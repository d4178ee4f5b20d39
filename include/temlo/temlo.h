// TEMLO: a 2D game engine. The one header a game program includes.
//
// The API is plain functions returning int: 0 for success and -1 for failure, or a handle that is
// -1 on failure. All text is Windows-932 (Shift-JIS) bytes; with GCC, compile your sources with
// -finput-charset=UTF-8 -fexec-charset=CP932 (linking temlo::temlo does it for you) so that your
// Japanese string literals reach the engine as such. The engine writes its progress and failures
// to Log.txt in the folder that was current when InitEngine ran.
//
// A program calls InitEngine once, then PumpMessages once per frame until it returns -1, then
// EndEngine.
//
// Sections:
//   [SECTION] Log
//   [SECTION] Start-up, window and message pump
//   [SECTION] Platform backend
//   [SECTION] Random numbers
//   [SECTION] Input
//   [SECTION] Files and archives
//   [SECTION] Graphs and drawing
//   [SECTION] Screen
//   [SECTION] Text
//   [SECTION] Sound
#pragma once

#include <stddef.h>
#include <stdint.h>

//-------------------------------------------------------------------------------------------------
// [SECTION] Log
//-------------------------------------------------------------------------------------------------

// Appends text to the log (a line feed is written as CR LF). Always returns -1, so that a failing
// operation can log and fail in one step: `return LogWrite("...\n");`.
int LogWrite(const char* text);
// printf-style into a 1024-byte buffer, plus one line feed. Returns -1.
int LogWriteFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One more / one less tab in front of each new line.
int LogIndent();
int LogUnindent();

//-------------------------------------------------------------------------------------------------
// [SECTION] Start-up, window and message pump
//-------------------------------------------------------------------------------------------------

//-------------------------------------------------------------------------------------------------
// [SECTION] Platform backend
//-------------------------------------------------------------------------------------------------

//-------------------------------------------------------------------------------------------------
// [SECTION] Random numbers
//-------------------------------------------------------------------------------------------------

// A random int in 0..n (n >= 0) from the engine's MT19937 generator, seeded at start-up; the
// output's top bits decide, so every value is about equally likely. RandomUpTo(-1) is 0.
int RandomUpTo(int n);

//-------------------------------------------------------------------------------------------------
// [SECTION] Input
//-------------------------------------------------------------------------------------------------

//-------------------------------------------------------------------------------------------------
// [SECTION] Files and archives
//-------------------------------------------------------------------------------------------------

//-------------------------------------------------------------------------------------------------
// [SECTION] Graphs and drawing
//-------------------------------------------------------------------------------------------------

//-------------------------------------------------------------------------------------------------
// [SECTION] Screen
//-------------------------------------------------------------------------------------------------

//-------------------------------------------------------------------------------------------------
// [SECTION] Text
//-------------------------------------------------------------------------------------------------

//-------------------------------------------------------------------------------------------------
// [SECTION] Sound
//-------------------------------------------------------------------------------------------------

// Sound handles (kind 2). Every operation returns -1 while the sound system is not started (no
// audio device) or for a handle that is not a live sound.
//
// Starts and ends the sound device (InitEngine and EndEngine call these). 0, or -1.
int InitSoundSystem(void);
int EndSoundSystem(void);
// Loads a sound file (WAVE, MPEG audio, Ogg Vorbis) into a new sound handle with buffer_count
// play buffers (at most 10; a play takes the next one, so a sound can overlap itself). With a
// create-sound type other than 0 the sound is stream-like instead; union_handle then names a
// stream-like sound of the same format whose ring buffer it shares (-1 for none).
int LoadSoundFile(const char* path, int buffer_count, int union_handle);
int LoadSoundFromMemory(const void* image, int size, int buffer_count, int union_handle);
// play_type 0 plays and waits for the end, 1 plays in the background, 3 loops in the background.
// from_top 1 restarts from the beginning; 0 leaves a playing buffer alone.
int PlaySoundHandle(int sound, int play_type, int from_top);
int StopSoundHandle(int sound);
// 1 playing, 0 not, -1 not a sound.
int CheckSoundPlaying(int sound);
// volume 0..255 (above 255 is 255).
int SetSoundVolume(int volume, int sound);
int DeleteSoundHandle(int sound);
int DeleteAllSoundHandles(void);
int GetSoundTotalSamples(int sound);
int GetSoundTotalTime(int sound);    // milliseconds
int GetSoundCurrentTime(int sound);  // milliseconds
// 0 whole sounds (the default), 1..3 stream-like: 1 and 0 decode in advance, 2 keeps the
// compressed file in memory, 3 reads the file as it plays.
int SetCreateSoundType(int type);
int GetCreateSoundType(void);
// Feeds every stream-like sound once (PumpMessages calls it). 0.
int ProcessStreamSounds(void);
