// The SDL backend's game controllers: SDL's game-controller subsystem (which brings the joystick
// one with it), started on first use. A joystick with a controller layout is opened as a game
// controller; any other joystick is opened as a plain joystick, so that it can still be named.
#include "engine/platform/sdl/sdl_gamepads.h"

#include <SDL.h>

#include <cstdio>

#include "engine/core/alloc.h"
#include "engine/core/encoding.h"

namespace temlo::platform::sdl {
namespace {

bool g_pads_started = false;  // the game-controller subsystem runs

// An opened pad: exactly one of the two is set.
struct SdlPad {
  SDL_GameController* controller;
  SDL_Joystick* joystick;
};

void CopyName(char* out, const char* utf8) {
  std::string text = Utf8ToCp932(utf8 ? utf8 : "");
  std::snprintf(out, kPadNameSize, "%s", text.c_str());
}

}  // namespace

int CountPads() {
  if (!g_pads_started) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
    g_pads_started = true;
  }
  int n = SDL_NumJoysticks();
  return n > 0 ? n : 0;
}

void* OpenPad(int index, PadInfo* info) {
  if (!g_pads_started || index < 0 || index >= SDL_NumJoysticks()) return nullptr;
  auto* pad = static_cast<SdlPad*>(TEMLO_ALLOC_ZEROED(sizeof(SdlPad)));
  if (!pad) return nullptr;
  if (SDL_IsGameController(index)) {
    pad->controller = SDL_GameControllerOpen(index);
  } else {
    pad->joystick = SDL_JoystickOpen(index);
  }
  SDL_Joystick* joystick =
      pad->controller ? SDL_GameControllerGetJoystick(pad->controller) : pad->joystick;
  if (!joystick) {
    TEMLO_FREE(pad);
    return nullptr;
  }
  const char* name = SDL_JoystickName(joystick);
  const char* product = pad->controller ? SDL_GameControllerName(pad->controller) : nullptr;
  CopyName(info->name, name);
  CopyName(info->product, product ? product : name);
  info->is_controller = pad->controller != nullptr;
  info->has_rumble = pad->controller && SDL_GameControllerHasRumble(pad->controller);
  return pad;
}

void ClosePad(void* handle) {
  auto* pad = static_cast<SdlPad*>(handle);
  if (!pad) return;
  if (pad->controller) SDL_GameControllerClose(pad->controller);
  if (pad->joystick) SDL_JoystickClose(pad->joystick);
  TEMLO_FREE(pad);
}

void EndPads() {
  if (!g_pads_started) return;
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  g_pads_started = false;
}

}  // namespace temlo::platform::sdl
