# The sound tests make their MP3 and Ogg Vorbis fixtures at run time with the encoders.
pkg_check_modules(SOUND_TEST_ENCODERS REQUIRED IMPORTED_TARGET lame vorbisenc)
target_link_libraries(test_sound PRIVATE PkgConfig::SOUND_TEST_ENCODERS)
# The MPEG test compares with the library's own decoding.
target_link_libraries(test_sound PRIVATE PkgConfig::MPG123)
