// The keyboard: the key buffer's refresh, at most once per millisecond of the platform clock
// unless the keyboard device reported a change, and the reads built on it.
//
// Two ways to refresh. With a keyboard device on an older system the device's own 256-byte state
// is read. Otherwise (no device, or the newest systems, which Linux counts as) the window
// system's key state by virtual key is copied through a fixed table of key pairs; that state
// knows only the keys of the table, and one Enter that stands for both Enter keys.
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/platform/platform.h"
#include "temlo/temlo.h"
#include "engine/input/input.h"

namespace temlo {
namespace {

// Systems from this version code on read the keyboard through the window system's key state.
constexpr int kWindowKeyStateFrom = 0x108;

constexpr int kRightShiftKey = 0x36;
constexpr int kRightShiftVirtualKey = 0xA1;

// Virtual key -> key code, for every key the window system's key state reports. The punctuation
// keys are those of a Japanese keyboard, named by their legends there.
struct KeyPair {
  uint8_t virtual_key;
  uint8_t code;
};
constexpr KeyPair kKeyPairs[] = {
    // Letters A-Z.
    {'A', 0x1E}, {'B', 0x30}, {'C', 0x2E}, {'D', 0x20}, {'E', 0x12}, {'F', 0x21}, {'G', 0x22},
    {'H', 0x23}, {'I', 0x17}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'M', 0x32}, {'N', 0x31},
    {'O', 0x18}, {'P', 0x19}, {'Q', 0x10}, {'R', 0x13}, {'S', 0x1F}, {'T', 0x14}, {'U', 0x16},
    {'V', 0x2F}, {'W', 0x11}, {'X', 0x2D}, {'Y', 0x15}, {'Z', 0x2C},
    // Digits 0-9 of the main block.
    {'0', 0x0B}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
    {'7', 0x08}, {'8', 0x09}, {'9', 0x0A},
    // Arrows: left, up, right, down.
    {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0},
    // Punctuation: ":" ";" "," "-" "." "/" "@" "[" "\" (yen) "]" "^" and "\" (ro).
    {0xBA, 0x28}, {0xBB, 0x27}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35},
    {0xC0, 0x1A}, {0xDB, 0x1B}, {0xDC, 0x7D}, {0xDD, 0x2B}, {0xDE, 0x0D}, {0xE2, 0x73},
    // Delete, Escape, Space, Backspace, Tab; Enter for both Enter keys.
    {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39}, {0x08, 0x0E}, {0x09, 0x0F},
    {0x0D, 0x1C}, {0x0D, 0x9C},
    // Numeric pad 0-9, then * + - . /
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C},
    {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49},
    {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5},
    // Left and right Shift, Control, Alt.
    {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D}, {0xA4, 0x38}, {0xA5, 0xB8},
    // Page Up, Page Down, End, Home, Insert, Scroll Lock, Caps Lock, Pause.
    {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x2D, 0xD2}, {0x91, 0x46},
    {0x14, 0x3A}, {0x13, 0xC5},
    // F1-F12.
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
};

// Mouse buttons in the window system's key state: virtual keys of left, right, middle, X1, X2.
constexpr uint8_t kButtonVirtualKeys[] = {0x01, 0x02, 0x04, 0x05, 0x06};

// The keyboard device: the device's state, read when the clock moved on or the device reported
// a change since the last refresh.
void RefreshFromDevice() {
  if (platform::TimeMs() == g_input.last_key_refresh && !g_input.key_event) return;
  if (PumpMessagesUnlocked() == -1) return;
  ReadKeyboardState(g_input.key_buffer);
  g_input.last_key_refresh = platform::TimeMs();
  g_input.key_event = false;
  // The right Shift key comes from the window system's key state.
  uint8_t window_keys[platform::kKeyCount];
  ReadWindowKeyState(window_keys);
  g_input.key_buffer[kRightShiftKey] = window_keys[kRightShiftVirtualKey];
}

// The window system's key state through the key table, once per millisecond.
void RefreshFromWindowKeyState() {
  const uint32_t now = platform::TimeMs();
  if (now == g_input.last_key_refresh) return;
  g_input.last_key_refresh = now;
  if (PumpMessagesUnlocked() == -1) return;
  uint8_t window_keys[platform::kKeyCount];
  ReadWindowKeyState(window_keys);
  std::memset(g_input.key_buffer, 0, sizeof g_input.key_buffer);
  for (const KeyPair& p : kKeyPairs) g_input.key_buffer[p.code] = window_keys[p.virtual_key];
}

void RefreshKeyboard() {
  if (g_input.keyboard && g_engine.os_code < kWindowKeyStateFrom) {
    RefreshFromDevice();
  } else {
    RefreshFromWindowKeyState();
  }
}

}  // namespace

void ReadWindowKeyState(uint8_t out[platform::kKeyCount]) {
  uint8_t keys[platform::kKeyCount];
  platform::GetKeyState(keys);
  std::memset(out, 0, platform::kKeyCount);
  for (const KeyPair& p : kKeyPairs) out[p.virtual_key] |= keys[p.code] & 0x80;
  const int buttons = platform::GetMouseButtons();
  for (int i = 0; i < static_cast<int>(sizeof kButtonVirtualKeys); ++i)
    if (buttons & (1 << i)) out[kButtonVirtualKeys[i]] = 0x80;
}

}  // namespace temlo

using namespace temlo;

int GetKeyboardSnapshot(char* keys) {
  if (!keys) return -1;
  WaitWhileInactive();
  if (!InputStarted() && !g_engine.closing) return InitInput();
  RefreshKeyboard();
  for (int i = 0; i < platform::kKeyCount; ++i) keys[i] = (g_input.key_buffer[i] & 0x80) ? 1 : 0;
  return 0;
}

int CheckKeyDown(int key) {
  if (key < 0 || key >= platform::kKeyCount) return 0;
  WaitWhileInactive();
  if (!InputStarted()) {
    if (!g_engine.closing) InitInput();
    return 0;
  }
  RefreshKeyboard();
  return (g_input.key_buffer[key] & 0x80) ? 1 : 0;
}
