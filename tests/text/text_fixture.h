// Shared by the text tests: an engine started on the headless backend with its font system, and
// MEMIMG targets whose pixels the tests read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/graphics/software/memimg.h"
#include "support/engine_fixture.h"

namespace temlo::test {

// The font settings as a fresh process has them (tests of one program share them).
void ResetFontSettings();

// The engine started with a fresh font system, on the default screen.
class TextFixture : public EngineFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A 16- or 32-bit target cleared to 0, released with the object.
struct Target {
  MEMIMG image{};
  Target(int width, int height, int type);
  ~Target();
  uint32_t At(int x, int y) const;
  // Number of pixels that are not 0 inside [x1, x2) x [y1, y2).
  int Lit(int x1, int y1, int x2, int y2) const;
  // Columns / rows that hold a lit pixel, as a range; -1 when none.
  void LitBounds(int* x1, int* y1, int* x2, int* y2) const;
};

// Writes the target as an 8-bit RGB PNG when the environment names a folder in
// TEMLO_TEXT_PNG_DIR (for looking at text by eye); does nothing otherwise.
void SavePngIfAsked(const Target& target, const std::string& name);

}  // namespace temlo::test
