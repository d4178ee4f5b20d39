// What the SDL backend asks of X11 directly, where SDL's own answers fall short:
//
// - The pointer's position. SDL keeps the desktop position cached until the pointer device
//   reports a move, so a pointer moved by warping (another program placing it, as automation
//   and remote-control tools do) would not be seen until the next real move. The window system
//   is asked instead, each time.
// - A window destroyed by another program. Xlib's own handling of the errors that follow (every
//   request that still names the window fails) ends the process at once, without a shutdown.
//   The window's errors are taken here instead, and its destruction is reported as a request to
//   close it, so that the program shuts down as after the close button.
//
// Everything here does nothing (and answers false) when SDL's video driver is not X11.
#pragma once

#include <SDL.h>

namespace temlo::platform::sdl {

// Starts watching a new main window for its destruction from outside. Call after creating it.
void WatchX11Window(SDL_Window* window);
// Destroys the watched window (SDL_DestroyWindow), taking the errors of requests that still
// named it if it was already gone, and ends the watch.
void DestroyWatchedWindow(SDL_Window* window);
// Ends what the watch set up in SDL; call before SDL's video ends.
void EndX11Watch();
// True once, after the watched window was destroyed by someone else.
bool TakeX11WindowLost();
// The pointer's desktop position as the X server has it now; false while no window is watched
// (not on X11, or no window).
bool QueryX11Pointer(int* x, int* y);

}  // namespace temlo::platform::sdl
