// Game controllers: the backend in use answers; the headless backend has none, so that a test
// never depends on what is plugged into the machine.
#include "engine/platform/gamepads.h"

#include "engine/platform/platform.h"
#include "engine/platform/sdl/sdl_gamepads.h"

namespace temlo::platform {

int CountPads() { return IsHeadless() ? 0 : sdl::CountPads(); }

void* OpenPad(int index, PadInfo* info) {
  return IsHeadless() || !info ? nullptr : sdl::OpenPad(index, info);
}

void ClosePad(void* pad) {
  if (pad) sdl::ClosePad(pad);
}

void EndPads() { sdl::EndPads(); }

}  // namespace temlo::platform
