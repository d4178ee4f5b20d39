# The sweeps make their fixtures with the other groups' writers: PNG and JPEG through their
# libraries, MP3 and Ogg Vorbis through the encoders, archives through the kra tool's builder.
target_sources(test_reliability PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/sound_fixtures.cpp
                                        ${PROJECT_SOURCE_DIR}/tools/kra/archive_builder.cpp)
target_include_directories(test_reliability PRIVATE ${PROJECT_SOURCE_DIR}/tests/image
                           ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tools/kra)
pkg_check_modules(RELIABILITY_ENCODERS REQUIRED IMPORTED_TARGET lame vorbisenc)
target_link_libraries(test_reliability PRIVATE PkgConfig::PNG PkgConfig::JPEG
                      PkgConfig::RELIABILITY_ENCODERS)
# The leak check at exit runs the game's headless demo on its packed data.
if(TARGET nepi)
  add_dependencies(test_reliability nepi)
endif()
