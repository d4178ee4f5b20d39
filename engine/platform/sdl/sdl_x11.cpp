#include "engine/platform/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace temlo::platform::sdl {
namespace {

// The watched window; touched by the main thread, and by the error handler and event filter,
// which run inside the main thread's calls into Xlib and SDL.
struct X11Watch {
  Display* display = nullptr;           // SDL's connection, null when not on X11
  Window window = 0;                    // the watched window, 0 when none
  XErrorHandler previous = nullptr;     // the error handler ours stands in front of
  bool handler_installed = false;
  std::atomic<bool> lost{false};        // the window was destroyed by someone else
  bool filter_installed = false;
  SDL_EventFilter previous_filter = nullptr;  // the program's own event filter, if any
  void* previous_filter_data = nullptr;
};
X11Watch g_x11;

// Errors of requests that named the watched window. BadWindow and BadDrawable say that it no
// longer exists; any error naming it is taken here (none of them is worth ending the program).
// Every other error goes on to the handler before ours.
int OnXError(Display* display, XErrorEvent* error) {
  if (g_x11.window != 0 && error->resourceid == g_x11.window) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) g_x11.lost = true;
    return 0;
  }
  return g_x11.previous ? g_x11.previous(display, error) : 0;
}

// Sees every X event as SDL reads it (as a window-system message event) and keeps none of them
// in SDL's queue: only the destruction of the watched window matters here.
int SDLCALL FilterEvents(void* data, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT)
    return g_x11.previous_filter ? g_x11.previous_filter(data, event) : 1;
  const SDL_SysWMmsg* msg = event->syswm.msg;
  if (msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify &&
      g_x11.window != 0 && msg->msg.x11.event.xdestroywindow.window == g_x11.window)
    g_x11.lost = true;
  return 0;
}

Display* X11Display(SDL_Window* window, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  if (xwindow) *xwindow = info.info.x11.window;
  return info.info.x11.display;
}

}  // namespace

void WatchX11Window(SDL_Window* window) {
  Window xwindow = 0;
  Display* display = X11Display(window, &xwindow);
  if (!display) return;
  g_x11.display = display;
  g_x11.window = xwindow;
  g_x11.lost = false;
  if (!g_x11.handler_installed) {
    g_x11.previous = XSetErrorHandler(OnXError);
    g_x11.handler_installed = true;
  }
  if (!g_x11.filter_installed) {
    // Installing a filter drops what SDL's queue holds; nothing is there before the first
    // window. It stays until the video ends (EndX11Watch), as setting it again would drop
    // what is queued then.
    if (!SDL_GetEventFilter(&g_x11.previous_filter, &g_x11.previous_filter_data)) {
      g_x11.previous_filter = nullptr;
      g_x11.previous_filter_data = nullptr;
    }
    SDL_SetEventFilter(FilterEvents, g_x11.previous_filter_data);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    g_x11.filter_installed = true;
  }
}

void DestroyWatchedWindow(SDL_Window* window) {
  Display* display = g_x11.display;
  SDL_DestroyWindow(window);
  if (!display) return;
  if (g_x11.handler_installed) {
    // Errors of the requests made so far (those naming a window that was already gone) arrive
    // now, while the handler that takes them is still in place.
    XSync(display, False);
    XErrorHandler current = XSetErrorHandler(g_x11.previous);
    if (current != OnXError) XSetErrorHandler(current);  // one set after ours stays
    g_x11.handler_installed = false;
  }
  g_x11.display = nullptr;
  g_x11.window = 0;
  g_x11.lost = false;
}

void EndX11Watch() {
  if (!g_x11.filter_installed) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  SDL_SetEventFilter(g_x11.previous_filter, g_x11.previous_filter_data);
  g_x11.filter_installed = false;
}

bool TakeX11WindowLost() { return g_x11.window != 0 && g_x11.lost.exchange(false); }

bool QueryX11Pointer(int* x, int* y) {
  Display* display = g_x11.display;
  if (!display) return false;
  Window root, child;
  int root_x, root_y, window_x, window_y;
  unsigned int mask;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y,
                     &window_x, &window_y, &mask))
    return false;  // the pointer is on another screen of the display
  *x = root_x;
  *y = root_y;
  return true;
}

}  // namespace temlo::platform::sdl
