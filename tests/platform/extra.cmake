# The key map and SDL backend tests name SDL's scancodes and push SDL events.
target_link_libraries(test_platform PRIVATE PkgConfig::SDL2)
