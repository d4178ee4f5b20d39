// Key codes of the SDL backend: SDL scancodes (positions on the keyboard) turned into the
// engine's key numbering, the DirectInput codes (the PC scan-code set, extended keys at 0x80 plus
// their scan code). Both name physical positions, so each key keeps its place whatever the layout.
#pragma once

namespace temlo::platform {

// The key code of an SDL scancode, or 0 for a key the engine has no code for.
int KeyCodeFromScancode(int scancode);

}  // namespace temlo::platform
