// The SDL backend for real, on SDL's offscreen video driver: the window opens centred on the
// desktop with its caption, and closing it ends the message loop.
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/app/engine.h"
#include "engine/platform/platform.h"
#include "support/engine_fixture.h"

namespace temlo {
namespace {

class SdlBackend : public test::EngineFixture {
 protected:
  void SetUp() override {
    test::EngineFixture::SetUp();
    ASSERT_EQ(SetPlatformBackend("sdl"), 0);
  }
};

TEST_F(SdlBackend, WindowOpensCentredAndClosingEndsTheLoop) {
  ASSERT_EQ(InitEngine(), 0);
  auto* window = static_cast<SDL_Window*>(GetMainWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), caption().c_str());  // ASCII: the same in UTF-8
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  int x, y, w, h;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(x, (desktop.w - 640) / 2);
  EXPECT_EQ(y, (desktop.h - 480) / 2);
  EXPECT_EQ(PumpMessages(), 0);

  // The user closes the window.
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(window);
  ASSERT_EQ(SDL_PushEvent(&close), 1);
  int pumps = 0;
  while (PumpMessages() == 0 && pumps < 1000) ++pumps;
  EXPECT_LT(pumps, 1000);
  EXPECT_EQ(PumpMessages(), -1);
  EXPECT_EQ(GetMainWindow(), nullptr);  // the window is gone
  EndEngine();
  EXPECT_TRUE(test::LinesInOrder(test::LogLines(Log()),
                                 {"ウインドウの作成に成功しました", "ウインドウを閉じようとしています",
                                  "ソフトを終了する準備が整いました", "Alloc memory dump"}));
}

}  // namespace
}  // namespace temlo
