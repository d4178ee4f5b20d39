// ThreadSanitizer and the Mesa drivers: the software rasteriser runs threads of its own, built
// without the sanitizer, and destroys its locks when the context goes while those threads last
// took them; the sanitizer sees only the intercepted lock calls and reports a race between them.
// Reports whose stacks pass through the driver, and only those, are left out.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libEGL_mesa.so\n"
         "race:libglapi.so\n"
         "race:libGLX_mesa.so\n";
}
