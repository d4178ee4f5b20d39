# The hardware tests run the SDL backend on SDL's offscreen driver (OpenGL through EGL on Mesa's
# llvmpipe); the fixture selects the backend. Screenshots are read back with libpng.
target_link_libraries(test_hardware PRIVATE PkgConfig::PNG PkgConfig::JPEG PkgConfig::SDL2 PkgConfig::EPOXY)
include(${CMAKE_CURRENT_SOURCE_DIR}/support/gl/mesa_leaks.cmake)
temlo_keep_mesa_loaded(test_hardware)
# The window mode tests start an X server of their own and read the screen through Xlib.
find_package(X11 REQUIRED)
target_link_libraries(test_hardware PRIVATE X11::X11)
