# The game tests drive the game's own library and run the program itself.
if(NOT TARGET nepi_game)
  message(FATAL_ERROR "tests/game need the game: configure with TEMLO_BUILD_GAME=ON")
endif()
target_link_libraries(test_${group} PRIVATE nepi_game)
add_dependencies(test_${group} nepi)
