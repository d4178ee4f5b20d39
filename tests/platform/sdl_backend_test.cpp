// The SDL backend for real, on SDL's offscreen video driver: the window opens centred on the
// desktop with its caption, closing it ends the message loop, and button messages carry the
// mask and position of their own press or release.
#include <SDL.h>
#include <gtest/gtest.h>

#include <iterator>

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

// A press and its release read in one pump: each message has the mask after its own change and
// the position it happened at, not SDL's state after the last event read.
TEST_F(SdlBackend, ButtonMessagesCarryTheirOwnMaskAndPosition) {
  ASSERT_EQ(InitEngine(), 0);
  auto* window = static_cast<SDL_Window*>(GetMainWindow());
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(PumpMessages(), 0);  // what start-up left
  ASSERT_EQ(PendingEngineMessages(), 0);
  // Five key messages fill the first call's batch, so that the button messages still wait after
  // it.
  for (int i = 0; i < 5; ++i) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SDL_GetWindowID(window);
    key.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i);
    ASSERT_EQ(SDL_PushEvent(&key), 1);
  }
  const struct {
    Uint32 type;
    Uint8 button;
    int x, y;
    int mask;  // expected
  } kButtons[] = {{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20, 1},
                  {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 11, 21, 3},
                  {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 12, 22, 2},
                  {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X2, 13, 23, 18},
                  {SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 14, 24, 16},
                  {SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, 15, 25, 0}};
  for (const auto& b : kButtons) {
    SDL_Event e{};
    e.type = b.type;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = b.button;
    e.button.state = b.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = b.x;
    e.button.y = b.y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  ASSERT_EQ(PumpMessages(), 0);
  platform::Message waiting[16];
  const int count = CopyEngineMessages(waiting, 16);
  ASSERT_GE(count, static_cast<int>(std::size(kButtons)));
  for (int i = static_cast<int>(std::size(kButtons)); i < count; ++i)
    EXPECT_EQ(waiting[i].type, platform::MessageType::kTimer);  // the front screen's, if due
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(waiting[i].type, platform::MessageType::kMouseButton);
    EXPECT_EQ(waiting[i].value, kButtons[i].mask);
    EXPECT_EQ(waiting[i].x, kButtons[i].x);
    EXPECT_EQ(waiting[i].y, kButtons[i].y);
  }
}

}  // namespace
}  // namespace temlo
