# The key map and SDL backend tests name SDL's scancodes and push SDL events.
target_link_libraries(test_platform PRIVATE PkgConfig::SDL2)
# The SDL backend's window carries the hardware device's OpenGL context.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/gl/mesa_leaks.cmake)
temlo_keep_mesa_loaded(test_platform)
