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

// Starts the engine: the log, the machine's description in it, the main window, input, sound and
// graphics. 0 on success (also when already started), -1 on failure (the log says how far it
// came). A second copy of a program (same caption) refuses to start.
int InitEngine(void);
// Shuts everything down in the reverse order and writes the allocation report to the log.
// Returns 0; does nothing when the engine is not started.
int EndEngine(void);
// Processes the window's messages; call it once per frame. 0 while running, -1 once the window
// was closed (and on every later call). While the window is inactive it does not return until
// the window is active again (the program pauses in the background).
int PumpMessages(void);
// Pauses while the window is inactive (returns at once when it is active).
int WaitWhileInactive(void);

// The window caption (at most 255 bytes; longer text is cut at a character boundary). Before
// InitEngine it also names the program for the double-start check. Returns 0.
int SetWindowCaption(const char* caption);
// 1 for a window on the desktop, 0 for full-screen. Before InitEngine only the setting changes.
int ChangeWindowMode(int windowed);
// Window client size / screen size in windowed mode (1.0 in full-screen mode).
double GetWindowSizeRate(void);
// The window system's handle of the main window (an SDL_Window* with the SDL backend), or null.
void* GetMainWindow(void);
// 1 shows the mouse cursor over the window, 0 hides it, -1 applies the stored setting again.
int SetCursorVisible(int visible);

// Milliseconds of the system's clock, masked to 31 bits: the clock of the whole program.
int GetMillisecondCount(void);
// Microseconds of the finest clock the machine has.
int64_t GetMicrosecondCount(void);
// A local date and time (the same six fields as a file's dates).
typedef struct DateTime {
  int year, month, day, hour, minute, second;
} DateTime;
int GetLocalDateTime(DateTime* out);

// The clipboard's text. With buffer null: the text's size in bytes plus 1. With a buffer of
// buffer_size bytes: copies the text (cut at a character boundary to fit, zero-terminated) and
// returns 0. -1 when the clipboard holds no text.
int GetClipboardText(char* buffer, int buffer_size);
// Puts a copy of the text on the clipboard. 0, or -1 when the clipboard does not take it.
int SetClipboardText(const char* text);

// Logs the text, shuts the engine down and ends the process with exit code -1.
[[noreturn]] void FatalError(const char* text);
[[noreturn]] void FatalErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

//-------------------------------------------------------------------------------------------------
// [SECTION] Platform backend
//-------------------------------------------------------------------------------------------------

// Chooses the platform backend before InitEngine: "sdl" (a real window, the default) or
// "headless" (no window, a virtual clock and scripted input, for tests and demos). Null or ""
// follows the environment variable TEMLO_PLATFORM. 0, or -1 for an unknown name or while the
// engine runs.
int SetPlatformBackend(const char* name);
// The backend in use: "sdl" or "headless".
const char* GetPlatformBackend(void);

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
