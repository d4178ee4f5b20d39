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

// The engine reads every file through its file layer: a file under a folder that a KRA archive
// stands in for ("graphic.kra" beside where the folder "graphic" would be, letter case ignored)
// is served from the archive, otherwise from the folder. Make archives with the `kra` tool.

// Whether archives are looked for at all (default 1). Takes effect when InitEngine starts.
int SetUseArchives(int use);
// The key string archives were packed with (`kra pack --key`); none or "" for the default key.
// Only the first 12 bytes count. InitEngine clears it, so call it after InitEngine.
int SetArchiveKeyString(const char* key);
// An archive extension other than "KRA" (case ignored on disk); none or "" for "KRA". InitEngine
// clears it, so call it after InitEngine.
int SetArchiveExtension(const char* extension);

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
