# The key map and SDL backend tests name SDL's scancodes and push SDL events; the tests on a
# real X server act on the window as another program would, the pointer through XTest.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
target_link_libraries(test_platform PRIVATE PkgConfig::SDL2 PkgConfig::XTST PkgConfig::X11)
# The SDL backend's window carries the hardware device's OpenGL context.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/gl/mesa_leaks.cmake)
temlo_keep_mesa_loaded(test_platform)
