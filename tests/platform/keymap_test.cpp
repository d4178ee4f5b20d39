// The SDL key map: every key the engine's key table names has a code, and known keys land on
// their DirectInput codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/platform/sdl/sdl_keymap.h"

namespace temlo::platform {
namespace {

TEST(SdlKeyMap, KnownKeysGetTheirCodes) {
  struct Case {
    SDL_Scancode scancode;
    int code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_SPACE, 0x39},    {SDL_SCANCODE_UP, 0xC8},
      {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_RIGHT, 0xCD},    {SDL_SCANCODE_DOWN, 0xD0},
      {SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_RETURN, 0x1C},   {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_KP_2, 0x50},   {SDL_SCANCODE_RSHIFT, 0x36},   {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_INTERNATIONAL3, 0x7D},  // the yen key
      {SDL_SCANCODE_UNKNOWN, 0},   {SDL_SCANCODE_AUDIONEXT, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyCodeFromScancode(c.scancode), c.code) << c.scancode;
  EXPECT_EQ(KeyCodeFromScancode(-1), 0);
  EXPECT_EQ(KeyCodeFromScancode(SDL_NUM_SCANCODES), 0);
}

TEST(SdlKeyMap, CoversEveryKeyOfTheKeyboardTable) {
  // The DirectInput codes of the keys the engine's keyboard table reads: letters, digits,
  // arrows, the Japanese keyboard's punctuation, editing keys, both Enters, the numeric pad,
  // modifiers, navigation and locks, F1-F12.
  const int wanted[] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
      0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // A-Z
      0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,              // 1-9, 0
      0xC8, 0xCB, 0xCD, 0xD0,                                                  // arrows
      0x27, 0x0C, 0x33, 0x34, 0x35, 0x28, 0x1A, 0x1B, 0x2B, 0x0D, 0x7D, 0x73,  // punctuation
      0xD3, 0x01, 0x39, 0x0E, 0x0F, 0x1C, 0x9C,                                // editing, Enter
      0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,              // pad 0-9
      0x37, 0x4E, 0x4A, 0xB5, 0x53,                                            // pad * + - / .
      0x2A, 0x36, 0x1D, 0x9D, 0x38, 0xB8,                                      // modifiers
      0xC9, 0xD1, 0xCF, 0xC7, 0xD2, 0x46, 0x3A, 0xC5,                          // navigation
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,  // F1-F12
  };
  std::set<int> mapped;
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) mapped.insert(KeyCodeFromScancode(s));
  for (int code : wanted) EXPECT_TRUE(mapped.count(code)) << std::hex << code;
}

}  // namespace
}  // namespace temlo::platform
