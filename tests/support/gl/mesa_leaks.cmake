# Test programs that open an OpenGL context (the SDL backend in hardware mode) take this file:
# Mesa's libraries stay loaded and their own blocks are left out of the leak report; races
# ThreadSanitizer sees inside the driver's own threads are left out of its report.
function(temlo_keep_mesa_loaded target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/gl/mesa_leaks.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/support/gl/mesa_races.cpp)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
