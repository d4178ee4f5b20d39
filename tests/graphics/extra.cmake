# The image fixtures come with the PNG and JPEG headers; the SDL test reads the window surface.
target_link_libraries(test_graphics PRIVATE PkgConfig::PNG PkgConfig::JPEG PkgConfig::SDL2)
