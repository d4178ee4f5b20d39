# The text tests can save what they draw as PNG files for a look by eye (TEMLO_TEXT_PNG_DIR).
target_link_libraries(test_text PRIVATE PkgConfig::PNG)
