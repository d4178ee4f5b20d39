// The hardware tests' fixture: the engine on the SDL backend (offscreen driver, OpenGL 3.3 core
// through EGL), in hardware mode or, for comparison, in software mode; screens read back through
// screenshots, so that both modes are read the same way.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/graphics/render_device.h"
#include "graphics/graphics_fixture.h"

namespace temlo::test {

// A screen read back: 0xRRGGBB per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// How two pictures differ: the largest difference of any channel and the pixels that differ.
struct Difference {
  int max_channel = 0;
  int pixels = 0;
};

inline Difference Compare(const Picture& a, const Picture& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height) return Difference{255, a.width * a.height};
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (a.pixels[i] == b.pixels[i]) continue;
    ++d.pixels;
    for (int shift : {0, 8, 16}) {
      const int ca = static_cast<int>(a.pixels[i] >> shift & 255), cb = static_cast<int>(b.pixels[i] >> shift & 255);
      d.max_channel = std::max(d.max_channel, std::abs(ca - cb));
    }
  }
  return d;
}

inline Picture ReadPng(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return p;
  for (uint32_t& v : pixels) v &= 0xFFFFFF;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.pixels = std::move(pixels);
  return p;
}

class HardwareTest : public GraphicsTest {
 public:
  // A 24-bit BMP file for the scenes (0xRRGGBB per pixel).
  static void Bmp24(const std::string& path, int width, int height,
                    const std::function<uint32_t(int, int)>& color) {
    WriteBmp24(path, width, height, color);
  }

 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_EQ(SetPlatformBackend("sdl"), 0);
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    SetUseHardware(1);
    SetPretendNoBlendOperation(0);
  }

  // Starts the engine in hardware mode (or software mode) with a 640 x 480 32-bit screen and the
  // back screen as target.
  void StartIn(bool hardware) {
    ASSERT_EQ(SetUseHardware(hardware ? 1 : 0), 0);
    ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_NE(g_render_device, nullptr);
    ASSERT_EQ(g_render_device->hardware, hardware ? 1 : 0) << "no hardware device on this machine";
  }

  // The screen as it is now.
  Picture Screen(const std::string& name = "screen.png") {
    EXPECT_EQ(SaveScreenToPng(name.c_str()), 0);
    return ReadPng(name);
  }

  // Draws the scene in software mode and in hardware mode and returns both pictures.
  void DrawInBothModes(const std::function<void()>& scene, Picture* software, Picture* hardware) {
    StartIn(false);
    scene();
    *software = Screen("software.png");
    EndEngine();
    StartIn(true);
    scene();
    *hardware = Screen("hardware.png");
  }
};

}  // namespace temlo::test
