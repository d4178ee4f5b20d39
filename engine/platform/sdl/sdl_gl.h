// The SDL backend's graphics context: an OpenGL 3.3 core context on the main window (through
// EGL under SDL's offscreen driver). sdl_backend.cpp puts these into its backend table.
#pragma once

#include <SDL.h>

#include <string>

#include "engine/platform/platform.h"

namespace temlo::platform::sdl {

// The window flags that let a window carry the context when `opengl` is asked for.
Uint32 GlWindowFlags(bool opengl);
// The window is going away: its context goes first.
void ReleaseGlForWindow();

int CreateGlContext(SDL_Window* window, std::string* error);
void DestroyGlContext();
bool HasGlContext();
int SwapGlBuffers();
int SetGlSwapInterval(int interval);
void GetGlDrawableSize(int* width, int* height);
bool DescribeGlContext(GlDescription* out);

}  // namespace temlo::platform::sdl
