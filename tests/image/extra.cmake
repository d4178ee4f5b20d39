# The image tests write their PNG and JPEG fixtures with the libraries themselves and compare
# decoded PNG files with the library's own simplified reading.
target_link_libraries(test_image PRIVATE PkgConfig::PNG PkgConfig::JPEG)
set(TEMLO_PNGSUITE_DIR "/work/shared/testdata/pngsuite" CACHE PATH
    "Folder of the PNG peer suite (read-only, outside the repository)")
target_compile_definitions(test_image PRIVATE TEMLO_PNGSUITE_DIR="${TEMLO_PNGSUITE_DIR}")
