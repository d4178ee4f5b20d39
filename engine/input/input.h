// Keyboard and mouse input, inside view: the engine-wide input state, start-up and shutdown, and
// the pieces the public reads are made of. The public operations are in temlo.h ("Input").
//
// The input devices stand on the platform layer: its key state (DirectInput key codes, bit 7 =
// held), its mouse buttons and its cursor. An input object and a mouse and a keyboard device are
// opened at start-up; they are small records of the engine allocator, so that a device left open
// shows in the end-of-run report. A device is read only while acquired; a read of a device that
// is not acquires it first. Without an input object the engine reads the window system's key
// state instead (the fall-back), which knows fewer keys and three mouse buttons.
//
// Files: input.cpp (InitInput, EndInput, ReacquireInput, the state), keyboard.cpp (the keyboard
// refresh with its fall-back key table, GetKeyboardSnapshot, CheckKeyDown), mouse.cpp
// (GetMouseButtons, GetMousePosition), joypads.cpp (opening and releasing the game controllers).
#pragma once

#include <cstdint>

#include "engine/platform/gamepads.h"
#include "engine/platform/platform.h"

namespace temlo {

constexpr int kMaxPads = 16;
constexpr int kPadKeySlots = 32;  // key pairs per pad: 4 directions, then buttons 1, 2, ...

// The input object standing for the system's input service; version 0x0700 or 0x0800.
struct InputObject {
  int version;
};

// An opened mouse or keyboard device.
struct InputDevice {
  bool acquired;  // taken for reading; a read of a device not acquired acquires it first
};

// An opened game controller.
struct Pad {
  void* device;                               // the platform's handle (ClosePad)
  char name[platform::kPadNameSize];          // its own name and its product name (Windows-932)
  char product[platform::kPadNameSize];
  bool has_effects;                           // its vibration effects could be made
};

// Input state, one instance.
struct InputState {
  InputObject* object = nullptr;  // the input object; null before start-up and in the fall-back
  bool not_used = false;          // start-up found no input object: the fall-back marker
  int no_direct_input = 0;        // 1 when a start-up failed to obtain the input object; kept
                                  // across restarts
  int version8 = 0;               // 1 when the object is a version-8 one
  InputDevice* mouse = nullptr;   // the opened devices, or none
  InputDevice* keyboard = nullptr;
  bool key_event = false;         // set when the keyboard reports a change; reset by a refresh
  uint8_t key_buffer[platform::kKeyCount] = {};  // bit 7 set while held, by key code
  uint32_t last_key_refresh = 0;  // platform ms of the last refresh of key_buffer
  Pad pads[kMaxPads] = {};        // the opened game controllers
  int pad_count = 0;
  // For each pad, pairs of key codes that also drive its directions and buttons; -1 where
  // nothing is assigned.
  int pad_keys[kMaxPads][kPadKeySlots][2] = {};
};

extern InputState g_input;

// --- input.cpp ---
// Opens the input object and the devices, or sets up the fall-back when no object can be had.
// Returns 0 (also when input already runs, which it leaves as it is); a device that cannot be
// opened ends the program through FatalError.
int InitInput();
// Closes the devices and the object. Returns 0.
int EndInput();
// The window became active again: the pads and the keyboard are acquired afresh.
void ReacquireInput();
// True between InitInput and EndInput (the object, or the fall-back marker, is set).
bool InputStarted();
// The window procedure saw a key go down or up: the keyboard's change notification.
void OnKeyboardMessage();
// Device reads (the device must be open), acquiring it first when it is not: the 256-byte key
// state; the mask of the eight mouse buttons (bit i = button i).
void ReadKeyboardState(uint8_t out[platform::kKeyCount]);
int ReadMouseButtons();

// --- keyboard.cpp ---
// The window system's key state by virtual key (bit 7 = held): the keys of the fall-back key
// table and the mouse buttons (virtual keys 1, 2, 4, 5, 6).
void ReadWindowKeyState(uint8_t out[platform::kKeyCount]);

// --- joypads.cpp ---
// Finds and opens the attached game controllers (at most 16), logging each.
void OpenPads();
// Counts the attached controllers (at most 16), for the fall-back's log.
int CountAttachedPads();
void ReleasePads();

}  // namespace temlo
