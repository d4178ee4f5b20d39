// The sanitizers' leak report and the Mesa drivers: EGL and the DRI driver keep a few small
// blocks for the life of the process and are unloaded when the video subsystem ends, after which
// their blocks cannot even be attributed. The libraries are kept loaded (so that every report
// names its library) and leaks inside them, and only inside them, are not reported. The same goes
// for D-Bus, which SDL's X11 driver reaches on a real X server and which keeps its buffers too.
#include <dlfcn.h>

#include <initializer_list>

namespace {

// Loaded once more with RTLD_NODELETE: the later unload by the loader leaves them mapped.
const bool g_kept = [] {
  for (const char* name : {"libEGL_mesa.so.0", "libglapi.so.0", "libGLX_mesa.so.0",
                           "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libdbus-1.so.3"})
    dlopen(name, RTLD_LAZY | RTLD_NODELETE);
  return true;
}();

}  // namespace

// Read by LeakSanitizer at start-up; the patterns match the libraries' file names. SDL's video
// on X11 also opens a session bus connection through libdbus (for the screen saver and input
// methods), which lives until the process ends; its blocks are left out the same way.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         "leak:libdbus-1.so\n";
}
