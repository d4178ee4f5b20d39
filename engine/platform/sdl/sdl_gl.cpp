// The OpenGL 3.3 core context of the main window. SDL chooses the window system's interface
// (GLX or EGL on X11, EGL on Wayland and under the offscreen driver); the engine reaches the
// functions through libepoxy, which follows whichever context is current.
#include "engine/platform/sdl/sdl_gl.h"

#include <epoxy/gl.h>

namespace temlo::platform::sdl {
namespace {

struct GlState {
  SDL_Window* window = nullptr;    // the window the context draws into
  SDL_GLContext context = nullptr; // current on the main thread while it exists
  int swap_interval = -1;          // as last set, -1 before the first
};
GlState g_gl;

}  // namespace

Uint32 GlWindowFlags(bool opengl) { return opengl ? SDL_WINDOW_OPENGL : 0; }

int CreateGlContext(SDL_Window* window, std::string* error) {
  if (g_gl.context) return 0;
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    if (error) *error = "the window cannot carry an OpenGL context";
    return -1;
  }
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The engine draws into framebuffer objects of its own; the window's buffer only receives the
  // finished frame, so it needs neither depth nor stencil.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    if (error) *error = SDL_GetError();
    return -1;
  }
  if (SDL_GL_MakeCurrent(window, context) != 0) {
    if (error) *error = SDL_GetError();
    SDL_GL_DeleteContext(context);
    return -1;
  }
  g_gl.window = window;
  g_gl.context = context;
  g_gl.swap_interval = -1;
  return 0;
}

void DestroyGlContext() {
  if (!g_gl.context) return;
  SDL_GL_MakeCurrent(g_gl.window, nullptr);
  SDL_GL_DeleteContext(g_gl.context);
  g_gl = GlState{};
}

void ReleaseGlForWindow() { DestroyGlContext(); }

bool HasGlContext() { return g_gl.context != nullptr; }

int SwapGlBuffers() {
  if (!g_gl.context) return -1;
  SDL_GL_SwapWindow(g_gl.window);
  return 0;
}

int SetGlSwapInterval(int interval) {
  if (!g_gl.context) return -1;
  if (interval == g_gl.swap_interval) return 0;
  if (SDL_GL_SetSwapInterval(interval) != 0) return -1;
  g_gl.swap_interval = interval;
  return 0;
}

void GetGlDrawableSize(int* width, int* height) {
  *width = *height = 0;
  if (g_gl.window) SDL_GL_GetDrawableSize(g_gl.window, width, height);
}

bool DescribeGlContext(GlDescription* out) {
  if (!g_gl.context) return false;
  auto text = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  out->version = text(GL_VERSION);
  out->renderer = text(GL_RENDERER);
  out->vendor = text(GL_VENDOR);
  return true;
}

}  // namespace temlo::platform::sdl
