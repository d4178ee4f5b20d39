# The game tests drive the game's own library and run the program itself.
if(NOT TARGET nepi_game)
  message(FATAL_ERROR "tests/game need the game: configure with TEMLO_BUILD_GAME=ON")
endif()
target_link_libraries(test_${group} PRIVATE nepi_game)
add_dependencies(test_${group} nepi)

# The soak plays four hours of game time; on a busy two-core machine under the sanitizers it has
# taken close to five minutes, so the game's tests get a wider limit against hangs.
set(group_timeout 900)
