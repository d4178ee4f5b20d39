// Game controllers attached to the machine, as the platform reports them: how many there are,
// and opening one to learn its names and what it can do. The SDL backend answers from SDL's
// joystick and game-controller subsystems; the headless backend has none.
#pragma once

namespace temlo::platform {

constexpr int kPadNameSize = 260;  // name buffers, terminator included

// What an opened controller is.
struct PadInfo {
  char name[kPadNameSize];     // the device's own name (Windows-932)
  char product[kPadNameSize];  // the product name of its controller layout, else its own name
  bool is_controller;          // reports its buttons and axes in the standard controller layout
  bool has_rumble;             // can vibrate
};

// Joysticks attached now (0 when the backend has no controller service).
int CountPads();
// Opens attached joystick `index` and describes it: a handle for ClosePad, or null when it
// cannot be opened.
void* OpenPad(int index, PadInfo* info);
void ClosePad(void* pad);
// Ends the controller service once no pad is open (it starts again at the next CountPads).
void EndPads();

}  // namespace temlo::platform
