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

// Fonts render each character once and keep its image in a cache of their own. Faces are named
// as on Windows ("ＭＳ ゴシック", "MS Gothic", "ＭＳ 明朝", "メイリオ" ... resolve to an installed
// Japanese face of the same kind); a face that is not installed falls back to IPAGothic.
//
// font_type: bit 0 an edge (outline) of edge_size pixels in a second color, bit 1 anti-aliased:
// 0 plain, 1 edged, 2 anti-aliased, 3 both. char_set: 0 default, 1 Shift-JIS, 2 Hangul (its
// double-byte rule: every byte from 0x80 starts a two-byte character). -1 for size, thickness,
// font_type, char_set or edge_size means 16, 6, 0, the system's (2 under a Korean locale, else 1),
// 1. An edge_size above 1 turns the edge on. A null or empty face is "ＭＳ ゴシック".
// Returns a font handle, or -1 (at most 40 fonts live at once).
int CreateFontToHandle(const char* face, int size, int thickness, int font_type, int char_set,
                       int edge_size, int italic);
// 0, or -1 for an invalid handle.
int DeleteFontToHandle(int font);
// 1 for a valid font handle, 0 otherwise.
int CheckFontHandle(int font);
// The int at flag gets 0 now and 1 when the font is deleted (by anyone, or at shutdown).
int SetFontDeletionFlag(int font, int* flag);
// Extra pixels after every character. 0, or -1 for an invalid handle.
int SetFontSpaceToHandle(int spacing, int font);
// The size the font was made with, or -1.
int GetFontSizeToHandle(int font);
// Face (a buffer of 256 bytes; empty when the font was made without one), size and thickness;
// any pointer may be null. 0, or -1.
int GetFontStateToHandle(char* face, int* size, int* thickness, int font);
// Characters each font made from now on caches (at most 2024); 0 picks a size from the cell.
int SetFontCacheSize(int count);

// The default font, which DrawFormattedText draws with. Each setter re-creates it at once when
// its settings changed. size -1 means 16; a null face means none; char_set as above.
int SetDefaultFontSize(int size);
int SetDefaultFontFace(const char* face, int char_set);
// Re-creates the default font when it differs from its settings. 0, or -1.
int RefreshDefaultFont(void);

// Draws a string with its top left at (x, y) into the draw target: color (a MakeColor value)
// for the characters, edge_color for the edge of edged fonts, each times the bright color. One
// line; vertical = 1 stacks the characters downward instead. Returns the width (the height when
// vertical) in pixels, 0 when nothing is drawn, -1 for a bad font handle.
int DrawStringToHandle(int x, int y, const char* string, unsigned int color, int font,
                       unsigned int edge_color, int vertical);
// printf into a 2048-byte buffer (longer text is cut at a character boundary), drawn with the
// default font. Returns the width, or -1.
int DrawFormattedText(int x, int y, unsigned int color, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

//-------------------------------------------------------------------------------------------------
// [SECTION] Sound
//-------------------------------------------------------------------------------------------------
