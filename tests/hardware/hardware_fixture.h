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

#include <epoxy/gl.h>

#include "engine/app/engine.h"
#include "engine/graphics/render_device.h"
#include "engine/platform/platform.h"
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
    g_settings.windowed = 1;  // StartAsFullScreen
    GraphicsTest::TearDown();
    SetUseHardware(1);
    SetPretendNoBlendOperation(0);
    SetFailSubBackBuffer(0);
    ChangeWindowMode(1);
    SetHalfSizeMode(0);
    g_settings.window_size_rate = 1.0;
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

  // Starts the engine in hardware mode and then has it take its window for a full-screen one.
  // SDL's offscreen driver lists no display mode, so a real full-screen start falls back to a
  // window; what differs in full screen for presentation is the engine's windowed flag (and the
  // scale, which is 1 here), so the flag is cleared under the running engine.
  void StartAsFullScreen() {
    StartIn(true);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    g_settings.windowed = 0;
  }

  // The screen as it is now.
  Picture Screen(const std::string& name = "screen.png") {
    EXPECT_EQ(SaveScreenToPng(name.c_str()), 0);
    return ReadPng(name);
  }

  // A pixel of a framebuffer (0 for the window's own) as 0xRRGGBB, y counted from the top of the
  // screen's rows.
  static uint32_t FramebufferPixel(GLuint fbo, int x, int y) {
    int height = 0;
    if (fbo == 0) {
      int width = 0;
      platform::GetGlDrawableSize(&width, &height);
      y = height - 1 - y;  // the window counts rows from its bottom
    }
    GLint bound = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    uint32_t pixel = 0;
    glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
    return pixel & 0xFFFFFF;
  }
  static uint32_t WindowPixel(int x, int y) { return FramebufferPixel(0, x, y); }

  // Pumps messages until the condition holds or the time (ms) is over; whether it holds.
  static bool PumpUntil(const std::function<bool()>& done, int ms) {
    const uint32_t start = platform::TimeMs();
    while (!done()) {
      if (platform::TimeMs() - start > static_cast<uint32_t>(ms)) return false;
      if (PumpMessages() != 0) return false;
      platform::SleepMs(1);
    }
    return true;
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
