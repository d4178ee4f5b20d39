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

#include "temlo/log.h"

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
// Sleeps the calling thread for ms milliseconds. With the headless
// backend the virtual clock moves on by ms instead, so a program paced by its own sleeps runs as
// fast as the machine allows with correct game time. 0, or -1 for a negative ms.
int SleepMilliseconds(int ms);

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
// Seeds that generator (InitEngine seeds it from the millisecond clock): the same seed gives the
// same sequence of RandomUpTo results afterwards, for replays and tests. Returns 0.
int SetRandomSeed(uint32_t seed);

//-------------------------------------------------------------------------------------------------
// [SECTION] Input
//-------------------------------------------------------------------------------------------------

// Keys are numbered by their place on the keyboard (the PC scan-code set, keys of the extended
// block at 0x80 plus their scan code), so a key keeps its number whatever the layout. The names
// below are those of a US keyboard; where a Japanese keyboard has another legend on the same key
// it is given in the comment.

// Reads the keyboard into keys[0..255]: 1 where the key is held, else 0. Pauses first while the
// window is inactive. When input is not started yet (before InitEngine) it starts it and returns
// without filling the array; the next call fills it. The state is read at most once per
// millisecond; reads within the same millisecond give the same keys. 0, or -1 when keys is null.
int GetKeyboardSnapshot(char* keys);
// 1 when the key is held, else 0 (also for a key code outside 0..255). Pauses and starts input
// as GetKeyboardSnapshot does (the starting call returns 0).
int CheckKeyDown(int key);
// The held mouse buttons: bit 0 left, 1 right, 2 middle, 3 and 4 the side buttons (see the
// kMouse constants). Without the engine's mouse device (before InitEngine) only the first three.
int GetMouseButtons(void);
// The cursor: in windowed mode in the window's client coordinates (scaled back by the window
// size rate, so they are screen coordinates of the game), in full-screen mode on the screen.
// Positions outside the window are reported as they are (negative left of and above it). Either
// output may be null. Returns 0.
int GetMousePosition(int* x, int* y);

constexpr int kMouseLeft = 0x01;
constexpr int kMouseRight = 0x02;
constexpr int kMouseMiddle = 0x04;
constexpr int kMouseX1 = 0x08;
constexpr int kMouseX2 = 0x10;

// Main block.
constexpr int kKeyEscape = 0x01;
constexpr int kKey1 = 0x02, kKey2 = 0x03, kKey3 = 0x04, kKey4 = 0x05, kKey5 = 0x06;
constexpr int kKey6 = 0x07, kKey7 = 0x08, kKey8 = 0x09, kKey9 = 0x0A, kKey0 = 0x0B;
constexpr int kKeyMinus = 0x0C;
constexpr int kKeyEquals = 0x0D;        // "^" on a Japanese keyboard
constexpr int kKeyBackspace = 0x0E;
constexpr int kKeyTab = 0x0F;
constexpr int kKeyQ = 0x10, kKeyW = 0x11, kKeyE = 0x12, kKeyR = 0x13, kKeyT = 0x14;
constexpr int kKeyY = 0x15, kKeyU = 0x16, kKeyI = 0x17, kKeyO = 0x18, kKeyP = 0x19;
constexpr int kKeyLeftBracket = 0x1A;   // "@" on a Japanese keyboard
constexpr int kKeyRightBracket = 0x1B;  // "["
constexpr int kKeyEnter = 0x1C;
constexpr int kKeyLeftControl = 0x1D;
constexpr int kKeyA = 0x1E, kKeyS = 0x1F, kKeyD = 0x20, kKeyF = 0x21, kKeyG = 0x22;
constexpr int kKeyH = 0x23, kKeyJ = 0x24, kKeyK = 0x25, kKeyL = 0x26;
constexpr int kKeySemicolon = 0x27;
constexpr int kKeyApostrophe = 0x28;    // ":" on a Japanese keyboard
constexpr int kKeyGrave = 0x29;         // half-width/full-width on a Japanese keyboard
constexpr int kKeyLeftShift = 0x2A;
constexpr int kKeyBackslash = 0x2B;     // "]" on a Japanese keyboard
constexpr int kKeyZ = 0x2C, kKeyX = 0x2D, kKeyC = 0x2E, kKeyV = 0x2F, kKeyB = 0x30;
constexpr int kKeyN = 0x31, kKeyM = 0x32;
constexpr int kKeyComma = 0x33, kKeyPeriod = 0x34, kKeySlash = 0x35;
constexpr int kKeyRightShift = 0x36;
constexpr int kKeyLeftAlt = 0x38;
constexpr int kKeySpace = 0x39;
constexpr int kKeyCapsLock = 0x3A;
constexpr int kKeyRightControl = 0x9D;
constexpr int kKeyRightAlt = 0xB8;
// Keys of Japanese keyboards.
constexpr int kKeyKana = 0x70;          // katakana/hiragana
constexpr int kKeyRo = 0x73;            // the "ro" key beside the right Shift
constexpr int kKeyConvert = 0x79;
constexpr int kKeyNoConvert = 0x7B;
constexpr int kKeyYen = 0x7D;
// Function keys.
constexpr int kKeyF1 = 0x3B, kKeyF2 = 0x3C, kKeyF3 = 0x3D, kKeyF4 = 0x3E, kKeyF5 = 0x3F;
constexpr int kKeyF6 = 0x40, kKeyF7 = 0x41, kKeyF8 = 0x42, kKeyF9 = 0x43, kKeyF10 = 0x44;
constexpr int kKeyF11 = 0x57, kKeyF12 = 0x58;
// Locks, Print Screen, Pause.
constexpr int kKeyNumLock = 0x45, kKeyScrollLock = 0x46;
constexpr int kKeyPrintScreen = 0xB7, kKeyPause = 0xC5;
// Numeric pad.
constexpr int kKeyPad7 = 0x47, kKeyPad8 = 0x48, kKeyPad9 = 0x49, kKeyPadMinus = 0x4A;
constexpr int kKeyPad4 = 0x4B, kKeyPad5 = 0x4C, kKeyPad6 = 0x4D, kKeyPadPlus = 0x4E;
constexpr int kKeyPad1 = 0x4F, kKeyPad2 = 0x50, kKeyPad3 = 0x51, kKeyPad0 = 0x52;
constexpr int kKeyPadPeriod = 0x53, kKeyPadMultiply = 0x37, kKeyPadDivide = 0xB5;
constexpr int kKeyPadEnter = 0x9C;
// Editing block and arrows.
constexpr int kKeyHome = 0xC7, kKeyUp = 0xC8, kKeyPageUp = 0xC9, kKeyLeft = 0xCB;
constexpr int kKeyRight = 0xCD, kKeyEnd = 0xCF, kKeyDown = 0xD0, kKeyPageDown = 0xD1;
constexpr int kKeyInsert = 0xD2, kKeyDelete = 0xD3;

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

// A program's own files (levels, settings, tunes) are read through the same layer, from a folder
// or from the archive standing in for it. Paths are relative to the current folder; '/' and '\'
// both separate. A failure is logged.

// Opens a file for reading at its start. A handle, or -1 when it cannot be opened.
int OpenDataFile(const char* path);
// Reads up to `size` bytes into buffer from the file's position and moves past them. The number
// of bytes read (less than size, down to 0, at the end of the file), or -1 for a handle that is
// not an open file or a negative size.
int ReadDataFile(int file, void* buffer, int size);
// Moves the position to `offset` bytes from the start (origin 0), from the position (1) or from
// the end (2). 0, or -1 when the position cannot be taken or the handle is bad. Reading at a
// position past the end gives 0 bytes.
int SeekDataFile(int file, int offset, int origin);
// The position in bytes from the start, or -1 for a bad handle.
int TellDataFile(int file);
// The file's size in bytes, or -1 for a bad handle.
int GetDataFileSize(int file);
// Closes the file; the handle is invalid afterwards. 0, or -1 for a bad handle. Files still open
// at EndEngine are closed then.
int CloseDataFile(int file);
// A whole file at once. With buffer null: the file's size in bytes. With a buffer of buffer_size
// bytes: reads the file's first min(size, buffer_size) bytes into it and returns how many. -1 when
// the file cannot be opened or read. Typical use: size = LoadDataFile(p, NULL, 0), allocate,
// LoadDataFile(p, data, size).
int LoadDataFile(const char* path, void* buffer, int buffer_size);

//-------------------------------------------------------------------------------------------------
// [SECTION] Graphs and drawing
//-------------------------------------------------------------------------------------------------

// A graph is an image the engine can draw, named by a handle (-1: none). Graphs exist while
// graphics run: changing the screen or window mode after InitEngine deletes every graph and puts
// the creation settings below back to their defaults.

// Loads an image file (BMP, JPEG, PNG, TGA, DDS, the engine's raw BGRA) into a new graph. A file
// beside it with "_a" before the extension (after a file name without one) supplies the alpha
// channel; one of another size makes the load fail. `flag` has no effect. The handle, or -1.
int LoadGraphFile(const char* path, int flag);
// A new graph of the size with every pixel 0 (with alpha when SetEmptyGraphAlpha(1)).
int CreateEmptyGraph(int width, int height);
// A graph showing the rectangle (x, y, width, height) of another, sharing its pixels (drawing
// into one shows in the other). The size is cut to what the source has; -1 when (x, y) lies
// outside it. Deleting the source leaves the derived graph as it is.
int DeriveGraph(int x, int y, int width, int height, int source);
// Fills the graph with a color (components clamped to 0..255; a is used by graphs with alpha).
int PaintGraph(int graph, int r, int g, int b, int a);
int FreeGraph(int graph);
int FreeAllGraphs(void);
// Writes 0 through flag now and 1 when the graph is deleted (by anyone). Null stops that.
int SetGraphDeletionFlag(int graph, int* flag);
// The graph's size; for the screen selectors -2 and -4 the screen's. Either pointer may be null.
int QueryGraphSize(int graph, int* width, int* height);
// Loads every graph that came from a file again (run after a lost hardware device came back).
int RestoreGraphsFromFiles(void);
// The function that refills graphs after the hardware device was re-created instead of
// RestoreGraphsFromFiles (null: RestoreGraphsFromFiles again).
int SetGraphRecoveryHandler(int (*handler)(void));

// Creation settings: read when a graph is created; each setter returns 0.
// Pixels of this color become transparent in graphs created afterwards (ignored on 8-bit screens).
int SetTransparentColor(int r, int g, int b);
// 16 or 32: the depth of new graphs; 0: the screen's (or 32 for graphs with alpha in hardware).
int SetNewGraphBitDepth(int bits);
int GetNewGraphBitDepth(void);
// 1: new graphs can be draw targets (SetDrawTarget). Every graph can in software mode.
int SetCreateDrawableGraph(int flag);
int GetCreateDrawableGraph(void);
// 1 (default): hardware graphs without alpha make the transparent color transparent.
int SetAlphaTestTransparency(int flag);
int GetAlphaTestTransparency(void);
// 1: hardware textures that the device does not keep by itself (restored from files).
int SetGraphTexturesUnmanaged(int flag);
int GetGraphTexturesUnmanaged(void);
// 1: CreateEmptyGraph makes graphs with an alpha channel.
int SetEmptyGraphAlpha(int flag);
int GetEmptyGraphAlpha(void);
// 0 forces the software renderer. Only before InitEngine (-1 afterwards).
int SetUseHardware(int flag);
int GetUseHardware(void);

// Drawing: into the draw target (SetDrawTarget), under the drawing state below. Each returns 0,
// or -1 for an invalid graph or a blend mask smaller than the graph; nothing is drawn (and 0
// returned) while the draw area is empty. trans 1 leaves transparent pixels (the transparent
// color, or alpha) out; trans 0 draws every pixel as it is, an alpha channel unused.
// The graph stretched to the rectangle (x1, y1)-(x2, y2); reversed corners mirror it.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans);
// Unscaled with its top-left pixel at (x, y).
int DrawGraphAt(int x, int y, int graph, int trans);
// Unscaled, mirrored left to right.
int DrawGraphMirrored(int x, int y, int graph, int trans);
// The rectangle (sx, sy, width, height) of the graph at (x, y); turn != 0 mirrors it.
int DrawGraphPart(int x, int y, int sx, int sy, int width, int height, int graph, int trans,
                  int turn);
// The rectangle (sx, sy, width, height) of the graph stretched to (x1, y1)-(x2, y2).
int DrawGraphPartStretched(int x1, int y1, int x2, int y2, int sx, int sy, int width, int height,
                           int graph, int trans);
// The graph mapped onto the quadrilateral top-left, top-right, bottom-right, bottom-left.
int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                  int graph, int trans);
// The rectangle x1 <= x < x2, y1 <= y < y2 in a color value (MakeColor): filled when fill != 0,
// else its outline one pixel wide (rows y1 and y2 - 1, columns x1 and x2 - 1).
int DrawRectangle(int x1, int y1, int x2, int y2, unsigned int color, int fill);

// The drawing state (reset when graphics start). Blend modes: 0 none, 1 alpha, 2 add,
// 3 subtract, 4 multiply, 10 inverted alpha, 11 weighted multiply (others draw nothing in the
// software renderer); the parameter (clamped to 0..255) is their strength.
int SetBlendMode(int mode, int parameter);
// Every drawn color is multiplied by bright / 255 per channel (each clamped to 0..255).
int SetBrightColor(int r, int g, int b);
// The same from 0x00RRGGBB.
int SetBrightPacked(unsigned int color);
// The draw area: drawing is clipped to it (corners in any order, cut to the target). Setting the
// draw target to one of another size resets it to the whole target.
int SetClipArea(int x1, int y1, int x2, int y2);
// 0 nearest pixel, 1 bilinear, 2 anisotropic (hardware).
int SetTextureFilter(int mode);
// A mask graph for transitions (its red channel, 0..255, laid over each graph drawn from its
// top-left corner): raising border from 0 to 255 sweeps the picture in along the mask's
// gradient, range widens the soft edge. Graph -1 switches it off. Text is drawn without it.
int SetBlendMask(int graph, int border, int range);

//-------------------------------------------------------------------------------------------------
// [SECTION] Screen
//-------------------------------------------------------------------------------------------------

// The screen's size and color depth (8, 16 or 32) and the full-screen refresh rate (0: the
// display's). Before InitEngine only stored (0). Afterwards graphics restart in the new mode,
// deleting every graph: 0 when the mode asked for is in force, -2 when the engine had to fall back
// to 640 x 480 x 16, else -1 (also for a zero size or another depth).
int SetScreenMode(int width, int height, int bits, int refresh_rate);
// The screen mode (any pointer may be null); QueryScreenSize gives 640 x 480 for an unset size.
int QueryScreenMode(int* width, int* height, int* bits);
int QueryScreenSize(int* width, int* height);
// 1: a 640 x 480 screen shows its top-left 320 x 240 doubled.
int SetHalfSizeMode(int flag);
// 1 (default): presentation waits for the display's next refresh; 0: it does not.
int SetVSyncWait(int flag);
int GetVSyncWait(void);

// Display modes of the desktop with more than 15 bits per pixel (read once).
typedef struct ScreenDisplayMode {
  int width, height, bits, refresh_rate;
} ScreenDisplayMode;
int QueryDisplayModeCount(void);
// An index outside the list gives all four values -1.
ScreenDisplayMode QueryDisplayMode(int index);

// A color value in the screen's pixel layout: R5G6B5 on a 16-bit screen, else 0xFFRRGGBB.
unsigned int MakeColor(int r, int g, int b);
// Its components as 0..255. Returns 0.
int GetColorComponents(unsigned int color, int* r, int* g, int* b);

// Where drawing goes: -2 the back screen (shown by PresentScreen), -4 the front screen (the back
// screen, shown every 32 ms by itself while message processing runs), or a graph that can be
// drawn into. After InitEngine the target is -4. 0, or -1 (the target stays).
int SetDrawTarget(int target);
int GetDrawTarget(void);
// Shows the back screen in the window. 0, or -1 before InitEngine.
int PresentScreen(void);
// Fills the draw target with black.
int ClearTarget(void);
// Copies the rectangle (x1, y1)-(x2, y2) of the draw target into a graph of exactly its size.
int GetDrawScreenGraph(int x1, int y1, int x2, int y2, int graph);

// Screenshots: the back screen (or the rectangle (x1, y1)-(x2, y2) of it, cut to the screen) as an
// 8-bit RGB PNG file. 0, or -1 when graphics do not run, the rectangle is empty or the file cannot
// be written. A file of that name is replaced only by a complete picture: when the write fails
// (a full disk, for example) the file there before is left as it was.
int SaveScreenToPng(const char* path);
int SaveScreenRectToPng(const char* path, int x1, int y1, int x2, int y2);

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
