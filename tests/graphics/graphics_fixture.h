// The graphics tests' fixture: the engine started on the headless backend (windowed, 640 x 480
// at the depth of the test), drawing to the back screen; pixels read from the software screen or
// from the frames the backend captured; small image files written for loading.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/graphics/render_device.h"
#include "engine/graphics/screen_settings.h"
#include "engine/platform/headless/headless.h"
#include "image/fixtures.h"
#include "support/engine_fixture.h"
#include "temlo/temlo.h"

namespace temlo::test {

class GraphicsTest : public EngineFixture {
 protected:
  // Starts the engine with a screen of `bits` (16 or 32) and the back screen as target.
  void Start(int bits = 32) {
    ASSERT_EQ(SetScreenMode(640, 480, bits, 0), 0);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_NE(SoftwareScreen(), nullptr);
  }

  // The screen's raw pixel with the bits that carry no color cleared.
  static uint32_t Px(int x, int y) {
    MEMIMG* s = SoftwareScreen();
    const uint8_t* row = s->pixels + static_cast<ptrdiff_t>(y) * s->storage->pitch;
    if (s->storage->format_type == kMemImg16) return reinterpret_cast<const uint16_t*>(row)[x];
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // A color as the screen holds it (compare with Px).
  static uint32_t C(int r, int g, int b) {
    const uint32_t c = MakeColor(r, g, b);
    return SoftwareScreen()->storage->format_type == kMemImg16 ? c : c & 0xFFFFFF;
  }
  // Counts the pixels of a rectangle that have the color.
  static int CountColor(int x1, int y1, int x2, int y2, uint32_t color) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) n += Px(x, y) == color ? 1 : 0;
    return n;
  }

  // Presents the screen and returns the captured frame.
  static platform::headless::CapturedFrame Presented() {
    platform::headless::CapturedFrame frame;
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_TRUE(platform::headless::GetCapturedFrame(&frame));
    return frame;
  }

  // A 24-bit BMP file of the size with the colors (0xRRGGBB) that `color` gives each pixel.
  static void WriteBmp24(const std::string& path, int width, int height,
                         const std::function<uint32_t(int, int)>& color) {
    std::string rows;
    const int pad = (4 - width * 3 % 4) % 4;
    for (int y = height - 1; y >= 0; --y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t c = color(x, y);
        Put8(rows, c);
        Put8(rows, c >> 8);
        Put8(rows, c >> 16);
      }
      rows.append(static_cast<size_t>(pad), '\0');
    }
    WriteFile(path, MakeBmp(24, width, height, 0, rows));
  }

  // An 8-bit palette BMP: `index` gives each pixel's palette index.
  static void WriteBmp8(const std::string& path, int width, int height,
                        const std::vector<uint32_t>& palette,
                        const std::function<int(int, int)>& index) {
    std::string rows;
    const int pad = (4 - width % 4) % 4;
    for (int y = height - 1; y >= 0; --y) {
      for (int x = 0; x < width; ++x) Put8(rows, static_cast<unsigned>(index(x, y)));
      rows.append(static_cast<size_t>(pad), '\0');
    }
    WriteFile(path, MakeBmp(8, width, height, 0, rows, palette));
  }

  // A graph of the size filled with one color (through a file, as the game makes its graphs).
  int SolidGraph(int width, int height, uint32_t rgb) {
    const std::string name = "solid" + std::to_string(++files_) + ".bmp";
    WriteBmp24(name, width, height, [rgb](int, int) { return rgb; });
    return LoadGraphFile(name.c_str(), 0);
  }

 private:
  int files_ = 0;
};

}  // namespace temlo::test
