# The tune reader and synthesiser belong to the tune player, not to the engine library; they need
# nothing but the standard library, so they are compiled into the harness directly.
target_sources(fuzz_tune PRIVATE
  ${PROJECT_SOURCE_DIR}/tuneplayer/src/tune_parser.cpp
  ${PROJECT_SOURCE_DIR}/tuneplayer/src/synth.cpp)
