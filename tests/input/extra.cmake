# The input tests start the engine on the SDL backend too, whose window carries the hardware
# device's OpenGL context.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/gl/mesa_leaks.cmake)
temlo_keep_mesa_loaded(test_input)
