// The engine's spine on the headless backend: start-up and shutdown as the log shows them, the
// window, the double start of a second process, the message pump's batches, the inactive pause,
// closing, window modes, the fatal exit and the clipboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/app/engine.h"
#include "engine/graphics/screen_settings.h"
#include "engine/platform/headless/headless.h"
#include "support/engine_fixture.h"

namespace temlo {
namespace {

namespace headless = platform::headless;
using test::LinesInOrder;
using test::LogLines;

using Engine = test::EngineFixture;

// Seeds Log.txt with text from an earlier run, to show that starting the engine replaces the file
// instead of appending to it.
TEST_F(Engine, StartupAndShutdownWriteTheirStepsInOrder) {
  test::WriteFile(dir_.File("Log.txt"), "the previous run's log\r\n");
  ASSERT_EQ(InitEngine(), 0);
  const std::string after_start = Log();
  // An rfind at 0 checks that the log starts with a time stamp of 0 on its first line.
  EXPECT_EQ(after_start.rfind("0:", 0), 0u) << "a fresh log whose first stamp is 0";
  EXPECT_EQ(InitEngine(), 0);  // already started: nothing happens
  EXPECT_EQ(Log(), after_start);

  EXPECT_EQ(EndEngine(), 0);
  const std::string after_end = Log();
  // Shutdown ends with the allocation dump. Its zero total and zero count show that every tracked
  // block taken from start-up onward was freed.
  EXPECT_TRUE(LinesInOrder(
      LogLines(after_end),
      {"システムの情報を出力します", "\tＴＥＭＬＯ Ver3.00f", "\tＯＳ  ",
       "ＣＯＭの初期化... 成功しました", "メモリ総量:", "タイマーの精度を検査します",
       "精度結果 更新回数 マルチメディアタイマー：60  パフォーマンスカウンター：60",
       " パフォーマンスカウンターを使用します タイマー分解能 : 1000000.000000 KHz ",
       " ソフトの二重起動検査... 二重起動はされていませんでした",
       "ウインドウクラスを登録します... 登録に成功しました",
       "ウインドウモード起動用のウインドウを作成します", "ウインドウの作成に成功しました",
       "ＩＭＥを無効にしました", "ウインドウスタイルをウインドウモード用に変更します... 完了",
       "文字コードバッファの初期化を行います... 完了しました",
       "ウインドウを閉じようとしています", "ウインドウが破棄されようとしています",
       "ソフトを終了する準備が整いました", "ＣＯＭを終了... 完了", "", "Alloc memory dump",
       "\tTotal size:0(0.000kb)  Alloc num:0"}));
  // The seeded text is gone, so a fresh start removed the old log.
  EXPECT_EQ(after_end.find("the previous run's log"), std::string::npos);

  EXPECT_EQ(EndEngine(), 0);  // not started: nothing happens
  EXPECT_EQ(Log(), after_end);
}

TEST_F(Engine, CaptionNamesWindowAndClassElseDefaults) {
  ASSERT_EQ(InitEngine(), 0);
  // The caption set by the fixture names both the window and its class.
  EXPECT_EQ(headless::GetWindowInfo().caption, caption());
  EXPECT_STREQ(g_engine.class_name, caption().c_str());
  SetWindowCaption("新しい題");  // a live window takes the new caption at once
  EXPECT_EQ(headless::GetWindowInfo().caption, "新しい題");
  EndEngine();

  // An empty caption makes the next start fall back to the default window caption and the default
  // class name.
  SetWindowCaption("");
  ASSERT_EQ(InitEngine(), 0);
  EXPECT_EQ(headless::GetWindowInfo().caption, "Temlo");
  EXPECT_STREQ(g_engine.class_name, "R123987A");
}

TEST_F(Engine, OverlongCaptionIsCutAtACharacterBoundary) {
  std::string text = "a";
  // Each 漢 here takes 2 bytes. The caption keeps at most 255 bytes: 1 + 127 × 2 = 255 fits, while
  // a 128th character would need 257, so the cut falls between characters.
  for (int i = 0; i < 200; ++i) text += "漢";  // 1 + 400 bytes
  SetWindowCaption(text.c_str());
  EXPECT_EQ(std::strlen(g_settings.caption), 255u);  // "a" and 127 whole characters
  EXPECT_EQ(std::string(g_settings.caption), text.substr(0, 255));
}

TEST_F(Engine, WindowIsCentredWithTheScreenSizeAsClientArea) {
  // The headless desktop is 1920 x 1080.
  struct Case {
    // The client area is width × rate by height × rate, centred on the desktop. For rate 1.5, a
    // 960 × 720 area gets left (1920 − 960) / 2 = 480 and top (1080 − 720) / 2 = 180.
    double rate;
    int width, height;
    platform::Rect client;
  } cases[] = {
      {1.0, 640, 480, {640, 300, 1280, 780}},
      {1.5, 640, 480, {480, 180, 1440, 900}},
      {0.0, 800, 600, {560, 240, 1360, 840}},  // a rate of 0 or below reads as 1.0
  };
  for (const Case& c : cases) {
    g_settings.window_size_rate = c.rate;
    GetScreenModeSetting() = ScreenMode{c.width, c.height, 16, 0};
    ASSERT_EQ(InitEngine(), 0);
    headless::WindowInfo w = headless::GetWindowInfo();
    EXPECT_TRUE(w.exists && w.shown && !w.fullscreen);
    EXPECT_EQ(w.client.left, c.client.left) << c.rate;
    EXPECT_EQ(w.client.top, c.client.top) << c.rate;
    EXPECT_EQ(w.client.right, c.client.right) << c.rate;
    EXPECT_EQ(w.client.bottom, c.client.bottom) << c.rate;
    EXPECT_EQ(g_engine.client_rect.left, c.client.left);
    EXPECT_TRUE(w.cursor_shown);
    EXPECT_FALSE(w.screen_saver_enabled);
    EXPECT_FALSE(w.text_input_enabled);
    EndEngine();
    w = headless::GetWindowInfo();
    EXPECT_FALSE(w.exists);
    EXPECT_TRUE(w.screen_saver_enabled);  // given back at shutdown
  }
  // Puts the rate back so later tests in this process start from 1.0.
  g_settings.window_size_rate = 1.0;
}

TEST_F(Engine, FullScreenNeedsADisplayModeOfTheScreenSize) {
  // Full screen is used only if the headless backend offers a display mode of exactly the screen
  // size. 640 × 480 is offered; at width 641 the engine falls back to window mode and sets the
  // windowed flag back to 1.
  struct Case {
    int width;
    bool fullscreen;
  } cases[] = {{640, true}, {641, false}};
  for (const Case& c : cases) {
    // Requests full screen before each start. Before start-up this only sets the flag.
    ChangeWindowMode(0);
    GetScreenModeSetting() = ScreenMode{c.width, 480, 16, 0};
    ASSERT_EQ(InitEngine(), 0);
    headless::WindowInfo w = headless::GetWindowInfo();
    EXPECT_EQ(w.fullscreen, c.fullscreen) << c.width;
    EXPECT_EQ(g_settings.windowed, c.fullscreen ? 0 : 1);
    EXPECT_EQ(w.cursor_shown, !c.fullscreen);
    if (c.fullscreen) {
      EXPECT_EQ(w.client.left, 0);
      EXPECT_EQ(w.client.right, 640);
      // In full screen the window size rate reads as 1.0, and the client area is the whole 640 ×
      // 480 mode.
      EXPECT_DOUBLE_EQ(GetWindowSizeRate(), 1.0);
      EXPECT_TRUE(LinesInOrder(LogLines(Log()), {"フルスクリーンモード用のウインドウを作成します",
                                                 "ウインドウの作成に成功しました",
                                                 "カーソルを不可視にしました"}));
    }
    EndEngine();
  }
}

TEST_F(Engine, ChangeWindowModeBeforeAndAfterStartUp) {
  ChangeWindowMode(0);  // before start-up: only the flag; the log is silent
  EXPECT_EQ(g_settings.windowed, 0);
  EXPECT_EQ(Log(), "");
  ChangeWindowMode(1);

  ASSERT_EQ(InitEngine(), 0);
  // After start-up the switch rebuilds the running window. changing_mode is back to 0 by the time
  // the call returns.
  EXPECT_EQ(ChangeWindowMode(0), 0);
  headless::WindowInfo w = headless::GetWindowInfo();
  EXPECT_TRUE(w.fullscreen);
  EXPECT_EQ(w.client.left, 0);
  EXPECT_EQ(w.client.bottom, 480);
  EXPECT_FALSE(w.cursor_shown);
  EXPECT_EQ(g_engine.changing_mode, 0);

  EXPECT_EQ(ChangeWindowMode(1), 0);
  w = headless::GetWindowInfo();
  EXPECT_FALSE(w.fullscreen);
  // Back in window mode, the client area is centred again at rate 1.0, which puts left at (1920 −
  // 640) / 2 = 640.
  EXPECT_EQ(w.client.left, 640);
  EXPECT_TRUE(w.cursor_shown);
  // Hiding the cursor works in window mode too, although window mode shows it by default.
  SetCursorVisible(0);
  EXPECT_FALSE(headless::GetWindowInfo().cursor_shown);
  SetCursorVisible(-1);  // the stored setting again
  EXPECT_FALSE(headless::GetWindowInfo().cursor_shown);

  EXPECT_TRUE(LinesInOrder(LogLines(Log()),
                           {"ChangeWindowMode実行 ", "ウインドウモードフラグが倒されました",
                            "ウインドウスタイルをフルスクリーンモード用に変更します... 完了",
                            "ChangeWindowMode実行 ", "ウインドウモードフラグが立てられました",
                            "ウインドウスタイルをウインドウモード用に変更します... 完了"}));
}

TEST_F(Engine, TwentyFourBitScreenIsRefusedAndALaterStartMaySucceed) {
  // A 24-bit screen is refused before any other step, so the log holds only the refusal line.
  // initialising is cleared, and a later start with 16 bits succeeds.
  GetScreenModeSetting().bits = 24;
  EXPECT_EQ(InitEngine(), -1);
  EXPECT_EQ(LogLines(Log()),
            (std::vector<std::string>{"ＴＥＭＬＯは２４ビットカラーモードに対応していません"}));
  EXPECT_EQ(g_engine.initialising, 0);
  GetScreenModeSetting().bits = 16;
  EXPECT_EQ(InitEngine(), 0);
}

// A copy of the program in a second process: forked while this one has not started the engine,
// it starts its own engine (in the subfolder `folder`, with its own Log.txt, or "." for this
// one's folder) when told to. Its standard error goes to the file `error_file` in this folder.
class ChildEngine {
 public:
  // Forks at construction, before the parent starts its engine, so the child's copy has no engine
  // running. The child waits on the pipe until Run writes a byte. If pipe fails, pid_ stays -1 and
  // Run returns -1.
  explicit ChildEngine(const char* folder, const char* error_file = "/dev/null") {
    if (pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      char c;
      // Every path in the child ends in _exit, so it runs none of the test framework's code and
      // none of the exit handlers of the copied process.
      if (read(go_[0], &c, 1) != 1) _exit(2);
      // Opens error_file before chdir, so a relative name lands in the parent's folder, then makes
      // it the child's standard error (descriptor 2).
      const int error = open(error_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error < 0 || dup2(error, 2) < 0) _exit(2);
      // mkdir fails for an existing folder such as ".", which does no harm, because only chdir's
      // result decides whether the child goes on.
      mkdir(folder, 0700);
      if (chdir(folder) != 0) _exit(2);
      int result = InitEngine();
      EndEngine();
      _exit(result == -1 ? 42 : 43);
    }
  }
  // Lets the child start and returns its exit status: 42 refused, 43 started.
  int Run() {
    // The single byte releases the child. waitpid then collects it, so no zombie is left.
    if (pid_ <= 0 || write(go_[1], "g", 1) != 1) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    close(go_[0]);
    close(go_[1]);
    // Returns -1 when the child did not exit normally, for example when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // The pipe through which Run releases the child. The child reads from go_[0] and the parent
  // writes to go_[1].
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST_F(Engine, SecondProcessOfTheSameProgramRefusesToStart) {
  // Both copies are forked before this process starts its engine. The second runs while the engine
  // is live; the third runs only after EndEngine.
  ChildEngine second("second");
  ChildEngine third("third");
  ASSERT_EQ(InitEngine(), 0);
  EXPECT_EQ(second.Run(), 42);
  const std::string child_log = test::ReadFile(dir_.File("second/Log.txt"));
  EXPECT_NE(child_log.find("ソフトの二重起動検査... 二重起動されています、ソフトを終了します\r\n"),
            std::string::npos)
      << child_log;
  // The refused copy stops before creating a window.
  EXPECT_EQ(child_log.find("ウインドウの作成"), std::string::npos);

  EndEngine();  // the program ended: another copy may start now
  EXPECT_EQ(third.Run(), 43);
}

TEST_F(Engine, RefusedStartInTheSameFolderLeavesTheRunningLogAlone) {
  // "." runs the second copy in this process's own folder, where the running log lives.
  ChildEngine second(".", "second.err");
  ChildEngine elsewhere("elsewhere", "elsewhere.err");
  ASSERT_EQ(InitEngine(), 0);
  const std::string before = Log();
  ASSERT_NE(before.find("二重起動はされていませんでした"), std::string::npos);

  EXPECT_EQ(second.Run(), 42);
  // The refused copy neither truncated nor wrote to the running copy's log, which still counts as
  // started.
  EXPECT_TRUE(Log() == before) << "the running copy's log is neither cut nor written to";
  const std::string said = test::ReadFile(dir_.File("second.err"));
  EXPECT_NE(said.find("is already running in this folder"), std::string::npos) << said;
  EXPECT_EQ(g_engine.started, 1);
  LogWrite("still writing\n");
  // The running copy keeps appending after the old contents.
  EXPECT_EQ(Log().rfind(before, 0), 0u);
  EXPECT_NE(Log().find("still writing"), std::string::npos);

  // Refused in a folder of its own: its own log says why, standard error too.
  EXPECT_EQ(elsewhere.Run(), 42);
  EXPECT_NE(test::ReadFile(dir_.File("elsewhere/Log.txt")).find("二重起動されています"),
            std::string::npos);
  EXPECT_NE(test::ReadFile(dir_.File("elsewhere.err")).find("is already running;"),
            std::string::npos);
}

TEST_F(Engine, SixPendingMessagesAreTakenFiveThenOne) {
  ASSERT_EQ(InitEngine(), 0);
  // Queues six key-down messages at once.
  for (int i = 0; i < 6; ++i) headless::InjectKey(0x1E + i, true);
  const long before = DispatchedMessageCount();
  // A pump dispatches at most five messages, so the sixth stays pending for the next call, and the
  // third call finds none.
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(DispatchedMessageCount() - before, 5);
  EXPECT_EQ(PendingEngineMessages(), 1);
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(DispatchedMessageCount() - before, 6);
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(DispatchedMessageCount() - before, 6);
}

TEST_F(Engine, InactiveWindowHoldsPumpMessagesUntilReactivated) {
  ASSERT_EQ(InitEngine(), 0);
  headless::InjectActivate(false);
  // Reactivation arrives 500 virtual milliseconds later. PumpMessages blocks while the window is
  // inactive until it comes.
  headless::InjectActivate(true, 500);
  const int before = GetMillisecondCount();
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(g_engine.active, 1);
  // The pause shows on the clock: it is not hidden from the program.
  EXPECT_GE(GetMillisecondCount() - before, 500);

  // WaitWhileInactive pauses the same way; closing the window ends a pause too.
  g_engine.active = 0;
  headless::InjectActivate(true, 300);
  const int wait_start = GetMillisecondCount();
  EXPECT_EQ(WaitWhileInactive(), 0);
  EXPECT_EQ(g_engine.active, 1);
  EXPECT_GE(GetMillisecondCount() - wait_start, 300);

  headless::InjectActivate(false);
  // The close arrives 100 ms after deactivation. The paused pump returns -1 for it instead of
  // waiting on for activation.
  headless::InjectClose(100);
  EXPECT_EQ(PumpMessages(), -1);
}

TEST_F(Engine, ClosingFromTheTimelineMakesEveryLaterPumpReturnMinusOne) {
  const std::string timeline = dir_.File("input.txt");
  // The timeline holds a comment line and a close at 400 ms. It is read at start-up, so the
  // variable can be unset right after.
  test::WriteFile(timeline, "# the user closes the window\n400 close\n");
  setenv("TEMLO_HEADLESS_INPUT", timeline.c_str(), 1);
  ASSERT_EQ(InitEngine(), 0);
  unsetenv("TEMLO_HEADLESS_INPUT");
  int frames = 0;
  while (PumpMessages() == 0 && frames < 100000) ++frames;
  EXPECT_GE(headless::MsSinceStart(), 400u);
  EXPECT_LT(frames, 100000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PumpMessages(), -1);
  EXPECT_FALSE(headless::GetWindowInfo().exists);
  // After the close, WaitWhileInactive returns 0 at once, and the pump keeps returning -1 even
  // after EndEngine.
  EXPECT_EQ(WaitWhileInactive(), 0);
  EndEngine();
  EXPECT_EQ(PumpMessages(), -1);
  EXPECT_TRUE(LinesInOrder(LogLines(Log()), {"ウインドウを閉じようとしています",
                                             "ソフトを終了する準備が整いました",
                                             "ＣＯＭを終了... 完了", "Alloc memory dump"}));
}

TEST_F(Engine, FatalErrorLogsShutsDownAndExitsWithMinusOne) {
  // The "fast" style forks without re-running the program, so the child keeps this fixture's
  // working folder. Exit code 255 is -1 seen as an 8-bit status.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes the log in this test's folder
  EXPECT_EXIT(
      {
        InitEngine();
        FatalErrorFormat("続けられません %d", 7);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_TRUE(LinesInOrder(LogLines(Log()),
                           {"文字コードバッファの初期化を行います... 完了しました",
                            "続けられません 7", "ウインドウを閉じようとしています",
                            "ＣＯＭを終了... 完了", "Alloc memory dump"}));
}

TEST_F(Engine, ClipboardTextIsCutAtCharacterBoundaries) {
  ASSERT_EQ(InitEngine(), 0);
  ASSERT_EQ(SetClipboardText("ab漢字"), 0);
  // A null buffer of size 0 asks for the needed size. "ab漢字" is 2 + 2 + 2 bytes plus the zero,
  // which makes 7.
  EXPECT_EQ(GetClipboardText(nullptr, 0), 7);
  // A size leaves room for size − 1 bytes plus the zero. At 5, "ab漢" fits. At 4, the 3 bytes of
  // room would split 漢, so only "ab" is kept. At 1, only the zero fits.
  struct Case {
    int size;
    const char* text;
  } cases[] = {{7, "ab漢字"}, {5, "ab漢"}, {4, "ab"}, {1, ""}};
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetClipboardText(buffer, c.size), 0);
    EXPECT_STREQ(buffer, c.text) << c.size;
  }
  SetClipboardText("");
  // Once the clipboard is emptied, asking for the size returns -1.
  EXPECT_EQ(GetClipboardText(nullptr, 0), -1);
}

TEST_F(Engine, ClocksFollowTheVirtualTime) {
  ASSERT_EQ(InitEngine(), 0);
  // On the headless backend the engine uses the performance counter. AdvanceClock moves the
  // virtual time, and both clocks follow it exactly: 7 ms is 7000 µs.
  EXPECT_EQ(g_engine.perf_counter_used, 1);
  const int ms = GetMillisecondCount();
  const int64_t us = GetMicrosecondCount();
  headless::AdvanceClock(7);
  EXPECT_EQ(GetMillisecondCount() - ms, 7);
  EXPECT_EQ(GetMicrosecondCount() - us, 7000);
  DateTime now{};
  EXPECT_EQ(GetLocalDateTime(&now), 0);
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
}

TEST(EngineSettings, PlatformBackendChoice) {
  EXPECT_EQ(SetPlatformBackend("headless"), 0);
  EXPECT_STREQ(GetPlatformBackend(), "headless");
  EXPECT_EQ(SetPlatformBackend("sdl"), 0);
  EXPECT_STREQ(GetPlatformBackend(), "sdl");
  // An unknown backend name returns -1 and keeps the previous choice.
  EXPECT_EQ(SetPlatformBackend("none such"), -1);
  EXPECT_STREQ(GetPlatformBackend(), "sdl");
  // Without a setting the environment decides (tests run with TEMLO_PLATFORM=headless).
  setenv("TEMLO_PLATFORM", "headless", 1);
  // Passing null makes the choice come from TEMLO_PLATFORM.
  EXPECT_EQ(SetPlatformBackend(nullptr), 0);
  EXPECT_STREQ(GetPlatformBackend(), "headless");
}

}  // namespace
}  // namespace temlo
