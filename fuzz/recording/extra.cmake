# The recording reader belongs to the game, which the fuzzing build leaves out; it needs nothing
# but the standard library, so it is compiled into the harness directly.
target_sources(fuzz_recording PRIVATE ${PROJECT_SOURCE_DIR}/game/input_recording.cpp)
target_include_directories(fuzz_recording PRIVATE ${PROJECT_SOURCE_DIR}/game)
