// The SDL backend on a real X server (a private Xvfb for each test), with another program acting
// on the window as automation tools and window managers do: a flood of pointer motion with
// clicks between, a pointer moved by warping, and the window destroyed from outside.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/engine.h"
#include "engine/platform/platform.h"
#include "support/engine_fixture.h"
#include "support/xvfb.h"

// Xlib's headers define macros (None, Bool, True ...) that clash with names in the headers
// above, so they come last.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace temlo {
namespace {

// Milliseconds on the real monotonic clock.
long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}
int ElapsedMs(long long since) { return static_cast<int>(NowMs() - since); }

// Another program's connection to the server.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~OtherClient() {
    if (d_) XCloseDisplay(d_);
  }
  Display* get() const { return d_; }

  // What a window manager sends when the user clicks the window's close button.
  void AskToClose(Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, window, False, NoEventMask, &e);
    XSync(d_, False);
  }

 private:
  Display* d_;
};

// Runs a program to its end; its exit code, or -1.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class X11Window : public test::EngineFixture {
 protected:
  void SetUp() override {
    test::EngineFixture::SetUp();
    ASSERT_TRUE(server_.ok()) << server_.error();
    display_env_.emplace(server_.display());
    ASSERT_EQ(SetPlatformBackend("sdl"), 0);
  }
  void TearDown() override {
    test::EngineFixture::TearDown();
    SetUseHardware(1);
    display_env_.reset();
  }

  // The main window's id on the server.
  static Window XWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    auto* window = static_cast<SDL_Window*>(GetMainWindow());
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
      return 0;
    return info.info.x11.window;
  }

  test::XvfbServer server_;
  std::optional<test::UseXDisplay> display_env_;
  test::ScopedEnv audio_{"SDL_AUDIODRIVER", "dummy"};
};

// The pointer device sends 5,000 moves a second over the window while twelve clicks are made,
// then, with the moves still coming, the window is asked to close. The program's frames of
// 17 ms must see every click, and the close must end the loop within a few frames.
//
// Each click is held until the program has read it (at least 100 ms, at most a second from the
// moment the server has taken the press) and the next one waits until it has read the release:
// a program reads the button once a frame, and on a busy machine a frame may take longer than a
// fixed click would last. A program whose input went stale under the flood does not read the
// press within the second.
TEST_F(X11Window, MotionFloodLosesNoClickAndCloseEndsTheLoopAtOnce) {
  ASSERT_EQ(SetUseHardware(0), 0);
  ASSERT_EQ(InitEngine(), 0);
  const Window window = XWindow();
  ASSERT_NE(window, 0u);
  const platform::Rect client = g_engine.client_rect;
  constexpr int kClicks = 12;

  std::atomic<int> presses{0};        // presses the program has read
  std::atomic<bool> held{false};      // the program reads the button down
  std::atomic<bool> stop{false};
  std::atomic<bool> close_sent{false};
  std::atomic<int> clicks{0}, clicks_unread{0}, moves_per_second{0};
  std::thread pointer([&] {
    OtherClient x(server_.display());
    if (!x.get()) return;
    const long long start = NowMs();
    enum { kIdle, kPressed, kReleased } state = kIdle;
    int n = 0, ms = 0, since = 0, next_press = 150, presses_before = 0;
    while (!stop && ms < 30000) {
      ms = ElapsedMs(start);
      // As many moves as are due at 5,000 a second, however long the last sleep took.
      for (; n < ms * 5; ++n)
        XTestFakeMotionEvent(x.get(), 0, client.left + 10 + (n * 7) % 620,
                             client.top + 10 + (n * 3) % 460, CurrentTime);
      if (state == kIdle && clicks < kClicks && ms >= next_press) {
        presses_before = presses;
        XTestFakeButtonEvent(x.get(), 1, True, CurrentTime);
        XSync(x.get(), False);  // the server has taken it (and every move before it)
        state = kPressed;
        since = ms = ElapsedMs(start);
      } else if (state == kPressed &&
                 ((presses > presses_before && ms >= since + 100) || ms >= since + 1000)) {
        if (presses == presses_before) ++clicks_unread;
        XTestFakeButtonEvent(x.get(), 1, False, CurrentTime);
        XSync(x.get(), False);
        state = kReleased;
        since = ms = ElapsedMs(start);
      } else if (state == kReleased && (!held || ms >= since + 1000)) {
        ++clicks;
        state = kIdle;
        next_press = ms + 150;
      }
      if (clicks == kClicks && !close_sent && ms >= next_press) {
        x.AskToClose(window);
        close_sent = true;
      }
      XFlush(x.get());
      usleep(1000);
    }
    moves_per_second = static_cast<int>(n * 1000LL / std::max(ms, 1));
  });

  int frames_after_close = 0;
  int result = 0;
  const long long start = NowMs();
  while (result == 0 && ElapsedMs(start) < 30000) {
    const long long frame_start = NowMs();
    const bool after_close = close_sent;
    result = PumpMessages();
    if (after_close) ++frames_after_close;
    const bool down = GetMouseButtons() & 1;
    if (down && !held) ++presses;
    held = down;
    const int spent = ElapsedMs(frame_start);
    if (spent < 17) platform::SleepMs(17 - spent);
  }
  stop = true;
  pointer.join();

  ASSERT_TRUE(close_sent) << "the pointer's program could not reach the server";
  EXPECT_GE(moves_per_second, 2000) << "the flood was too thin to show much";
  EXPECT_EQ(clicks, kClicks);
  EXPECT_EQ(clicks_unread, 0);
  EXPECT_EQ(presses, kClicks);
  EXPECT_EQ(result, -1);
  EXPECT_LE(frames_after_close, 4);
}

// Another program moves the pointer by warping it (no move of the pointer device): each frame
// reads the new position, inside the window and outside it.
TEST_F(X11Window, WarpedPointerIsReadAtOnce) {
  ASSERT_EQ(SetUseHardware(0), 0);
  ASSERT_EQ(InitEngine(), 0);
  const platform::Rect client = g_engine.client_rect;
  OtherClient x(server_.display());
  ASSERT_NE(x.get(), nullptr);
  const struct {
    int x, y;
  } kPoints[] = {{5, 5}, {320, 240}, {639, 479}, {100, 400}, {-40, -30}, {700, 100}, {20, 30}};
  for (const auto& p : kPoints) {
    XWarpPointer(x.get(), None, DefaultRootWindow(x.get()), 0, 0, 0, 0, client.left + p.x,
                 client.top + p.y);
    XSync(x.get(), False);
    ASSERT_EQ(PumpMessages(), 0);
    int px = 0, py = 0;
    GetMousePosition(&px, &py);
    EXPECT_EQ(px, p.x);
    EXPECT_EQ(py, p.y);
  }
}

// `xdotool windowclose` destroys the window under a running program, which goes on drawing for
// a frame or two before it learns of it: it shuts down as after the close button, on either
// renderer, and its log is finished.
TEST_F(X11Window, WindowDestroyedFromOutsideShutsDownAsAClose) {
  for (int hardware : {1, 0}) {
    SCOPED_TRACE(hardware ? "hardware renderer" : "software renderer");
    ASSERT_EQ(SetUseHardware(hardware), 0);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_NE(Log().find(hardware ? "OpenGL レンダラ：" : "ソフトウエアレンダラで描画します"),
              std::string::npos);
    const Window window = XWindow();
    ASSERT_NE(window, 0u);
    auto frame = [] {  // a program's frame of about 17 ms
      DrawRectangle(0, 0, 320, 240, 0xFFFFFFFF, 1);
      PresentScreen();
      const int result = PumpMessages();
      platform::SleepMs(17);
      return result;
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(), 0);

    ASSERT_EQ(RunProgram({"xdotool", "windowclose", std::to_string(window)}), 0);
    int frames = 0;
    int result = 0;
    while (result == 0 && frames < 100) {
      result = frame();
      ++frames;
    }
    EXPECT_EQ(result, -1);
    EXPECT_LE(frames, 3);
    EXPECT_EQ(GetMainWindow(), nullptr);
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_TRUE(test::LinesInOrder(
        test::LogLines(Log()),
        {"ウインドウを閉じようとしています", "ウインドウが破棄されようとしています",
         "ソフトを終了する準備が整いました", "ＣＯＭを終了... 完了", "Alloc memory dump",
         "\tTotal size:0(0.000kb)  Alloc num:0"}));
  }
}

}  // namespace
}  // namespace temlo
