// Switching a running engine between windowed and full-screen mode, with both renderers: on a
// real X server (Xvfb with a window manager, started here) both ways, the frames reaching the
// screen where the mode puts them; and where the display cannot show the screen in full screen
// (SDL's offscreen driver lists no display mode) the switch fails and the program carries on in
// its window. Either way the mode change deletes the graphs and the fonts and brings the default
// font back as it was.
#include <SDL.h>

#include <array>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/app/engine.h"
#include "engine/graphics/screen_settings.h"
#include "engine/text/font.h"
#include "hardware/hardware_fixture.h"
#include "hardware/x_server.h"
#include "temlo/temlo.h"

namespace temlo::test {
namespace {

constexpr uint32_t kRed = 0xFF0000;

class WindowModeSwitch : public HardwareTest {
 protected:
  void TearDown() override {
    HardwareTest::TearDown();
    if (!video_driver_.empty()) setenv("SDL_VIDEODRIVER", video_driver_.c_str(), 1);
  }

  // The next start of the engine opens its window on `x`.
  void UseXServer(const XServer& x) {
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) video_driver_ = driver;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", x.name().c_str(), 1);
  }

  // A graph, a font of its own and a default font of size 24, as a program has them before it
  // switches.
  struct Owned {
    int graph, font;
  };
  Owned MakeGraphAndFonts() {
    Bmp24("red.bmp", 16, 16, [](int, int) { return kRed; });
    Owned o{LoadGraphFile("red.bmp", 0), CreateFontToHandle(nullptr, 20, 3, -1, -1, -1, 0)};
    EXPECT_NE(o.graph, -1);
    EXPECT_NE(o.font, -1);
    EXPECT_EQ(SetDefaultFontSize(24), 0);
    return o;
  }

  // After a mode change: the graph and the font are gone, the default font is back at size 24.
  static void ExpectRestarted(const Owned& o) {
    int w, h;
    EXPECT_EQ(QueryGraphSize(o.graph, &w, &h), -1) << "graphs are deleted";
    EXPECT_EQ(CheckFontHandle(o.font), 0) << "fonts are deleted";
    EXPECT_EQ(GetFontSizeToHandle(g_font_settings.default_font), 24) << "the default font is back";
  }

  // Draws a red square at (100, 100) (from a graph loaded now) and text with the default font at
  // (300, 200) on black, and checks both on the screen as a screenshot reads it.
  void DrawAndCheck() {
    const int graph = LoadGraphFile("red.bmp", 0);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(ClearTarget(), 0);
    ASSERT_EQ(DrawGraphAt(100, 100, graph, 0), 0);
    ASSERT_GT(DrawFormattedText(300, 200, MakeColor(255, 255, 255), "WWW"), 0);
    const Picture shot = Screen();
    ASSERT_EQ(shot.width, 640);
    EXPECT_EQ(shot.At(108, 108), kRed);
    EXPECT_EQ(shot.At(98, 98), 0u);
    int white = 0;
    for (int y = 200; y < 240; ++y)
      for (int x = 300; x < 360; ++x) white += shot.At(x, y) == 0xFFFFFFu;
    EXPECT_GT(white, 20) << "text is drawn with the default font";
  }

  static bool FullScreen() {
    auto* window = static_cast<SDL_Window*>(GetMainWindow());
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  }

  // Presents until the X server shows the frame's red square at its place in the client area
  // (whose top-left is at `client` on the screen); whether it did within five seconds.
  static bool ShownAt(const XServer& x, platform::Rect client) {
    for (int tries = 0; tries < 250; ++tries) {
      EXPECT_EQ(PresentScreen(), 0);
      if (x.ScreenPixel(client.left + 108, client.top + 108) == kRed &&
          x.ScreenPixel(client.left + 98, client.top + 98) == 0)
        return true;
      platform::SleepMs(20);
    }
    return false;
  }

 private:
  std::string video_driver_;
};

TEST_F(WindowModeSwitch, BothWaysOnAnXServer) {
  XServer x(640, 480);
  ASSERT_TRUE(x.ready()) << "Xvfb and openbox did not start";
  UseXServer(x);
  for (const bool hardware : {true, false}) {
    SCOPED_TRACE(hardware ? "hardware" : "software");
    StartIn(hardware);
    ASSERT_FALSE(FullScreen());
    const Owned owned = MakeGraphAndFonts();

    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(g_settings.windowed, 0);
    EXPECT_TRUE(FullScreen());
    EXPECT_EQ(g_render_device->hardware, hardware ? 1 : 0);
    ExpectRestarted(owned);
    DrawAndCheck();
    EXPECT_TRUE(ShownAt(x, platform::Rect{0, 0, 640, 480})) << "full screen shows the frame at 0, 0";

    const Owned again = MakeGraphAndFonts();
    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(g_settings.windowed, 1);
    EXPECT_FALSE(FullScreen());
    EXPECT_EQ(g_render_device->hardware, hardware ? 1 : 0);
    ExpectRestarted(again);
    DrawAndCheck();
    const platform::Rect client = platform::GetMainWindowClient();
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_TRUE(ShownAt(x, client)) << "the window shows the frame in its client area";
    EXPECT_TRUE(LinesInOrder(LogLines(Log()),
                             {"ウインドウスタイルをフルスクリーンモード用に変更します... 完了",
                              "画面モード変更処理を開始します", "画面モード変更処理は正常に終了しました",
                              "ウインドウスタイルをウインドウモード用に変更します... 完了",
                              "画面モード変更処理を開始します", "画面モード変更処理は正常に終了しました"}));
    EXPECT_EQ(Log().find("新しいモードで起動できないため"), std::string::npos);
    EndEngine();
  }
}

TEST_F(WindowModeSwitch, FullScreenTheDisplayCannotShowKeepsTheWindow) {
  for (const bool hardware : {true, false}) {
    SCOPED_TRACE(hardware ? "hardware" : "software");
    StartIn(hardware);
    const Owned owned = MakeGraphAndFonts();

    EXPECT_EQ(ChangeWindowMode(0), -1) << "the switch did not happen";
    EXPECT_EQ(g_settings.windowed, 1);
    EXPECT_FALSE(FullScreen());
    int w = 0, h = 0, bits = 0;
    QueryScreenMode(&w, &h, &bits);
    EXPECT_EQ((std::array<int, 3>{w, h, bits}), (std::array<int, 3>{640, 480, 32}));
    ASSERT_NE(g_render_device, nullptr);
    EXPECT_EQ(g_render_device->hardware, hardware ? 1 : 0) << "the same renderer as before";
    ExpectRestarted(owned);
    DrawAndCheck();
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(LinesInOrder(LogLines(Log()),
                             {"ChangeWindowMode実行 ", "ウインドウモードフラグが倒されました",
                              "ウインドウスタイルをフルスクリーンモード用に変更します... 完了",
                              "画面モード変更処理を開始します",
                              "\t新しいモードで起動できないため、元のウインドウモードに戻します",
                              "\tウインドウスタイルをウインドウモード用に変更します... 完了",
                              "画面モード変更処理は正常に終了しました"}));
    EndEngine();
  }
}

}  // namespace
}  // namespace temlo::test
