// The SDL backend: a real window on the desktop (X11, Wayland, or SDL's offscreen driver), its
// events turned into the engine's message records, the keyboard and mouse state, display modes,
// clipboard, cursor and screen saver. Clock and sleep are the real monotonic ones.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/platform/backend.h"
#include "engine/core/encoding.h"
#include "engine/platform/sdl/sdl_gamepads.h"
#include "engine/platform/sdl/sdl_gl.h"
#include "engine/platform/sdl/sdl_keymap.h"
#include "engine/platform/sdl/sdl_x11.h"

namespace temlo::platform {
namespace sdl {
namespace {

// Backend state; touched only by the main thread.
struct SdlState {
  bool started = false;          // the video subsystem runs
  SDL_Window* window = nullptr;  // the main window, or none
  Rect insets{};                 // the frame around the client area, as last seen
  int buttons = 0;               // button mask after the last button event taken from SDL
};
SdlState g_sdl;

// The program's name for the window system (X11 WM_CLASS, Wayland app id), which SDL reads when
// its video starts; a name the user set in the environment wins.
void SetAppName(const char* app_name) {
  static const bool user_x11 = std::getenv("SDL_VIDEO_X11_WMCLASS") != nullptr;
  static const bool user_wayland = std::getenv("SDL_VIDEO_WAYLAND_WMCLASS") != nullptr;
  std::string name = Cp932ToUtf8(app_name);
  if (name.empty()) return;
  if (!user_x11) SDL_setenv("SDL_VIDEO_X11_WMCLASS", name.c_str(), 1);
  if (!user_wayland) SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", name.c_str(), 1);
  SDL_SetHint(SDL_HINT_APP_NAME, name.c_str());
}

int Start(const char* app_name) {
  if (g_sdl.started) return 0;
  SetAppName(app_name);
  // Closing the window must reach the engine as a close message only; SDL_QUIT then stands for
  // an outside request to end (a signal), which the engine treats as a close too.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Software frames go to the window system's own framebuffer (shared memory on X11), not
  // through a graphics-library texture that the window surface would otherwise set up.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "temlo: no window system (%s)\n", SDL_GetError());
    return -1;
  }
  g_sdl.started = true;
  return 0;
}

void DestroyWindow() {
  if (g_sdl.window) {
    ReleaseGlForWindow();
    DestroyWatchedWindow(g_sdl.window);
    g_sdl.window = nullptr;
  }
}

void End() {
  if (!g_sdl.started) return;
  DestroyWindow();
  EndX11Watch();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_sdl.started = false;
}

int MouseMask(Uint32 sdl_state) {
  int mask = 0;
  if (sdl_state & SDL_BUTTON_LMASK) mask |= 1;
  if (sdl_state & SDL_BUTTON_RMASK) mask |= 2;
  if (sdl_state & SDL_BUTTON_MMASK) mask |= 4;
  if (sdl_state & SDL_BUTTON_X1MASK) mask |= 8;
  if (sdl_state & SDL_BUTTON_X2MASK) mask |= 16;
  return mask;
}

// The engine's bit of one SDL button (bit 0 left, 1 right, 2 middle, 3 X1, 4 X2).
int ButtonBit(Uint8 button) { return MouseMask(SDL_BUTTON(button)); }

int CreateWindow(const WindowDesc& desc) {
  if (!g_sdl.started || g_sdl.window) return -1;
  std::string caption = Cp932ToUtf8(desc.caption ? desc.caption : "");
  const Rect& c = desc.client;
  const Uint32 flags = SDL_WINDOW_HIDDEN | (desc.fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
  // A window for OpenGL when asked; where the window system has no OpenGL, a plain one (the
  // engine then runs its software renderer).
  if (desc.opengl)
    g_sdl.window = SDL_CreateWindow(caption.c_str(), c.left, c.top, c.right - c.left,
                                    c.bottom - c.top, flags | GlWindowFlags(true));
  if (!g_sdl.window)
    g_sdl.window = SDL_CreateWindow(caption.c_str(), c.left, c.top, c.right - c.left,
                                    c.bottom - c.top, flags);
  if (!g_sdl.window) {
    std::fprintf(stderr, "temlo: window not created (%s)\n", SDL_GetError());
    return -1;
  }
  WatchX11Window(g_sdl.window);
  g_sdl.buttons = MouseMask(SDL_GetMouseState(nullptr, nullptr));
  return 0;
}

const char* Library() {
  static char text[32];
  SDL_version v;
  SDL_GetVersion(&v);
  std::snprintf(text, sizeof text, "SDL %d.%d.%d", v.major, v.minor, v.patch);
  return text;
}

const char* VideoDriver() { return g_sdl.started ? SDL_GetCurrentVideoDriver() : nullptr; }

bool HasWindow() { return g_sdl.window != nullptr; }
void* NativeHandle() { return g_sdl.window; }

// One SDL event as a message; false for events the engine has no message for.
bool Translate(const SDL_Event& e, Message* m) {
  switch (e.type) {
    case SDL_QUIT:
      *m = {MessageType::kClose, 0, 0, 0};
      return true;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          *m = {MessageType::kClose, 0, 0, 0};
          return true;
        case SDL_WINDOWEVENT_MOVED:
          *m = {MessageType::kMove, 0, e.window.data1, e.window.data2};
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          *m = {MessageType::kSize, 0, e.window.data1, e.window.data2};
          return true;
        case SDL_WINDOWEVENT_MINIMIZED:
          *m = {MessageType::kSize, 1, 0, 0};
          return true;
        case SDL_WINDOWEVENT_EXPOSED:
          *m = {MessageType::kPaint, 0, 0, 0};
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          *m = {MessageType::kActivate, 1, 0, 0};
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          *m = {MessageType::kActivate, 0, 0, 0};
          return true;
        default:
          return false;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int code = KeyCodeFromScancode(e.key.keysym.scancode);
      if (code == 0) return false;
      *m = {e.type == SDL_KEYDOWN ? MessageType::kKeyDown : MessageType::kKeyUp, code, 0, 0};
      return true;
    }
    case SDL_MOUSEMOTION:
      *m = {MessageType::kMouseMove, 0, e.motion.x, e.motion.y};
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // The mask after this press or release, where it happened: SDL's state is already that
      // of the last event it read, which may be later.
      if (e.type == SDL_MOUSEBUTTONDOWN)
        g_sdl.buttons |= ButtonBit(e.button.button);
      else
        g_sdl.buttons &= ~ButtonBit(e.button.button);
      *m = {MessageType::kMouseButton, g_sdl.buttons, e.button.x, e.button.y};
      return true;
    default:
      return false;
  }
}

int PollMessage(Message* out) {
  if (!g_sdl.started) return 0;
  // A window destroyed by another program is a request to close it.
  if (TakeX11WindowLost()) {
    *out = {MessageType::kClose, 0, 0, 0};
    return 1;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (Translate(e, out)) return 1;
  }
  return 0;
}

DisplayMode FromSdl(const SDL_DisplayMode& m) {
  return DisplayMode{m.w, m.h, static_cast<int>(SDL_BYTESPERPIXEL(m.format)) * 8, m.refresh_rate};
}

int GetDesktopMode(DisplayMode* out) {
  SDL_DisplayMode m;
  if (!g_sdl.started || SDL_GetDesktopDisplayMode(0, &m) != 0) return -1;
  *out = FromSdl(m);
  return 0;
}

int GetDisplayModes(DisplayMode* out, int max) {
  if (!g_sdl.started) return 0;
  int n = 0;
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count && n < max; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) == 0) out[n++] = FromSdl(m);
  }
  return n;
}

void ShowWindow() {
  if (g_sdl.window) SDL_ShowWindow(g_sdl.window);
}

// Copies the frame into the window surface (scaled when the sizes differ) and shows it.
int PresentFrame(const FrameImage& f, const Rect& source, int dst_width, int dst_height) {
  if (!g_sdl.window) return -1;
  SDL_Surface* screen = SDL_GetWindowSurface(g_sdl.window);
  if (!screen) return -1;
  SDL_Surface* frame = SDL_CreateRGBSurfaceFrom(const_cast<void*>(f.pixels), f.width, f.height,
                                                f.bits, f.pitch, f.red_mask, f.green_mask,
                                                f.blue_mask, 0);
  if (!frame) return -1;
  SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
  SDL_Rect src{source.left, source.top, source.right - source.left, source.bottom - source.top};
  SDL_Rect dst{0, 0, dst_width, dst_height};
  const int blitted = src.w == dst_width && src.h == dst_height
                          ? SDL_BlitSurface(frame, &src, screen, &dst)
                          : SDL_BlitScaled(frame, &src, screen, &dst);
  SDL_FreeSurface(frame);
  if (blitted != 0) return -1;
  return SDL_UpdateWindowSurface(g_sdl.window) == 0 ? 0 : -1;
}

// Gives the full-screen window a listed display mode of the size asked for (and the refresh
// rate, unless 0): of the depth asked for when the display has one, else of another depth (frames
// are converted when they are shown). Null: the desktop's mode comes back when the window leaves
// full screen, so nothing is to be done.
int SetDisplayMode(const DisplayMode* mode) {
  if (!mode) return 0;
  if (!g_sdl.window) return -1;
  const int count = SDL_GetNumDisplayModes(0);
  for (bool any_depth : {false, true}) {
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
      const DisplayMode listed = FromSdl(m);
      if (listed.width != mode->width || listed.height != mode->height ||
          (!any_depth && listed.bits != mode->bits) ||
          (mode->refresh != 0 && listed.refresh != mode->refresh))
        continue;
      return SDL_SetWindowDisplayMode(g_sdl.window, &m) == 0 ? 0 : -1;
    }
  }
  return -1;
}

int CreateGl(std::string* error) { return CreateGlContext(g_sdl.window, error); }

void RaiseWindow() {
  if (g_sdl.window) SDL_RaiseWindow(g_sdl.window);
}

void SetCaption(const char* caption) {
  if (g_sdl.window) SDL_SetWindowTitle(g_sdl.window, Cp932ToUtf8(caption).c_str());
}

void SetClient(const Rect& c) {
  if (!g_sdl.window) return;
  SDL_SetWindowSize(g_sdl.window, c.right - c.left, c.bottom - c.top);
  SDL_SetWindowPosition(g_sdl.window, c.left, c.top);
}

void SetFullscreen(bool fullscreen) {
  if (g_sdl.window) SDL_SetWindowFullscreen(g_sdl.window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
}

Rect GetClient() {
  if (!g_sdl.window) return Rect{0, 0, 0, 0};
  int x, y, w, h;
  SDL_GetWindowPosition(g_sdl.window, &x, &y);
  SDL_GetWindowSize(g_sdl.window, &w, &h);
  return Rect{x, y, x + w, y + h};
}

Rect GetFrameInsets() {
  int top, left, bottom, right;
  if (g_sdl.window && SDL_GetWindowBordersSize(g_sdl.window, &top, &left, &bottom, &right) == 0)
    g_sdl.insets = Rect{left, top, right, bottom};
  return g_sdl.insets;
}

void GetKeyState(uint8_t out[kKeyCount]) {
  std::memset(out, 0, kKeyCount);
  if (!g_sdl.started) return;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int i = 0; i < count; ++i) {
    if (!state[i]) continue;
    if (int code = KeyCodeFromScancode(i)) out[code] = 0x80;
  }
}

int GetMouseButtons() {
  return g_sdl.started ? MouseMask(SDL_GetMouseState(nullptr, nullptr)) : 0;
}

void GetCursorScreenPos(int* x, int* y) {
  *x = 0;
  *y = 0;
  if (!g_sdl.started) return;
  // X11 answers with the pointer's desktop position wherever it is, also after a warp; other
  // drivers know the position inside the window only, which is placed on the desktop by the
  // window's origin.
  if (QueryX11Pointer(x, y)) return;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) {
    SDL_GetGlobalMouseState(x, y);
    return;
  }
  SDL_GetMouseState(x, y);
  if (g_sdl.window) {
    int wx, wy;
    SDL_GetWindowPosition(g_sdl.window, &wx, &wy);
    *x += wx;
    *y += wy;
  }
}

void SetCursorShown(bool shown) {
  if (g_sdl.started) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void SetScreenSaverEnabled(bool enabled) {
  if (!g_sdl.started) return;
  if (enabled)
    SDL_EnableScreenSaver();
  else
    SDL_DisableScreenSaver();
}

void SetTextInputEnabled(bool enabled) {
  if (!g_sdl.started) return;
  if (enabled)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

int GetClipboardText(std::string* out) {
  if (!g_sdl.started || !SDL_HasClipboardText()) return -1;
  char* text = SDL_GetClipboardText();
  if (!text) return -1;
  *out = Utf8ToCp932(text);
  SDL_free(text);
  return out->empty() ? -1 : 0;
}

int SetClipboardText(const char* text) {
  if (!g_sdl.started) return -1;
  return SDL_SetClipboardText(Cp932ToUtf8(text).c_str()) == 0 ? 0 : -1;
}

}  // namespace
}  // namespace sdl

// Constant-initialised, so it is complete before any code of the program runs.
constinit const Backend kSdlBackend{
    .name = "sdl",
    .start = sdl::Start,
    .end = sdl::End,
    .create_window = sdl::CreateWindow,
    .destroy_window = sdl::DestroyWindow,
    .has_window = sdl::HasWindow,
    .native_handle = sdl::NativeHandle,
    .poll_message = sdl::PollMessage,
    .library = sdl::Library,
    .video_driver = sdl::VideoDriver,
    .time_ms = nullptr,  // the real clock
    .counter_ns = nullptr,
    .sleep_ms = nullptr,
    .busy_wait_ms = nullptr,
    .pump_started = nullptr,
    .get_desktop_mode = sdl::GetDesktopMode,
    .get_display_modes = sdl::GetDisplayModes,
    .show_window = sdl::ShowWindow,
    .raise_window = sdl::RaiseWindow,
    .set_caption = sdl::SetCaption,
    .set_client = sdl::SetClient,
    .set_fullscreen = sdl::SetFullscreen,
    .get_client = sdl::GetClient,
    .get_frame_insets = sdl::GetFrameInsets,
    .present_frame = sdl::PresentFrame,
    .set_display_mode = sdl::SetDisplayMode,
    .gl_create_context = sdl::CreateGl,
    .gl_destroy_context = sdl::DestroyGlContext,
    .gl_has_context = sdl::HasGlContext,
    .gl_swap = sdl::SwapGlBuffers,
    .gl_set_swap_interval = sdl::SetGlSwapInterval,
    .gl_drawable_size = sdl::GetGlDrawableSize,
    .gl_describe = sdl::DescribeGlContext,
    .get_key_state = sdl::GetKeyState,
    .get_mouse_buttons = sdl::GetMouseButtons,
    .get_cursor_screen_pos = sdl::GetCursorScreenPos,
    .set_cursor_shown = sdl::SetCursorShown,
    .set_screen_saver_enabled = sdl::SetScreenSaverEnabled,
    .set_text_input_enabled = sdl::SetTextInputEnabled,
    .get_clipboard_text = sdl::GetClipboardText,
    .set_clipboard_text = sdl::SetClipboardText,
    .count_pads = sdl::CountPads,
    .open_pad = sdl::OpenPad,
    .close_pad = sdl::ClosePad,
    .end_pads = sdl::EndPads,
};

}  // namespace temlo::platform
