// The SDL backend's game controllers (see gamepads.h).
#pragma once

#include "engine/platform/gamepads.h"

namespace temlo::platform::sdl {

int CountPads();
void* OpenPad(int index, PadInfo* info);
void ClosePad(void* pad);
void EndPads();

}  // namespace temlo::platform::sdl
