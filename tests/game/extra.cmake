# The game tests drive the game's own library; they wait for it like the game does.
if(TARGET nepi_game)
  target_link_libraries(test_${group} PRIVATE nepi_game)
  add_dependencies(test_${group} nepi)
else()
  target_compile_definitions(test_${group} PRIVATE NEPI_GAME_MISSING=1)
endif()
