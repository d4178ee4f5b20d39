// Keyboard and mouse input on the headless backend (and its start-up on the SDL backend): the
// start-up and shutdown log, keyboard snapshots by both refresh paths, the once-per-millisecond
// refresh, mouse buttons with and without the mouse device, the cursor in client coordinates, and
// the lazy start before InitEngine.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "engine/app/engine.h"
#include "engine/input/input.h"
#include "engine/platform/headless/headless.h"
#include "support/engine_fixture.h"

namespace temlo {
namespace {

namespace headless = platform::headless;
using test::LinesInOrder;
using test::LogLines;

using Input = test::EngineFixture;

// Lets every injected event reach the platform state and the window procedure.
void PumpAll() {
  do {
    PumpMessages();
  } while (PendingEngineMessages() > 0);
}

std::set<int> HeldKeys() {
  char keys[256];
  EXPECT_EQ(GetKeyboardSnapshot(keys), 0);
  std::set<int> held;
  for (int i = 0; i < 256; ++i) {
    EXPECT_TRUE(keys[i] == 0 || keys[i] == 1) << i;
    if (keys[i]) held.insert(i);
  }
  return held;
}

void ReleaseAllKeys() {
  for (int code = 0; code < 256; ++code) headless::InjectKey(code, false);
  PumpAll();
}

TEST_F(Input, StartupAndShutdownLogTheirStepsOnBothBackends) {
  for (const char* backend : {"headless", "sdl"}) {
    SCOPED_TRACE(backend);
    ASSERT_EQ(SetPlatformBackend(backend), 0);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(EndEngine(), 0);
    // The devices are released: nothing of input is left in the allocation report.
    EXPECT_TRUE(LinesInOrder(
        LogLines(Log()),
        {"DirectInput関係初期化処理", "\tDirectInput7 の取得中... 成功",
         "\t\t引き続き初期化処理... 初期化成功", "\tジョイパッドの初期化... ",
         "\tジョイパッドの初期化は正常に終了しました", "\tマウスデバイスの初期化... 初期化成功",
         "\tキーボードデバイスの初期化... 初期化成功",
         "DirectInput 関連の初期化は正常に終了しました", "DirectInput 関連の終了処理... 完了",
         "Alloc memory dump", "\tTotal size:0(0.000kb)  Alloc num:0"}));
    EXPECT_EQ(Log().find("DirectInput8"), std::string::npos);
    EXPECT_FALSE(InputStarted());
  }
}

TEST_F(Input, SnapshotShowsHeldKeysOnly) {
  ASSERT_EQ(InitEngine(), 0);
  headless::InjectKey(kKeyEscape, true);
  PumpAll();
  EXPECT_EQ(HeldKeys(), std::set<int>{1});
  EXPECT_EQ(CheckKeyDown(kKeyEscape), 1);
  EXPECT_EQ(CheckKeyDown(kKeySpace), 0);
  // Codes outside the key buffer are not held rather than read beside it.
  for (int key : {-1, 256, INT_MIN, INT_MAX}) EXPECT_EQ(CheckKeyDown(key), 0) << key;
  EXPECT_EQ(GetKeyboardSnapshot(nullptr), -1);

  headless::InjectKey(kKeyEscape, false);
  PumpAll();
  EXPECT_EQ(HeldKeys(), std::set<int>{});
}

// Linux counts as the newest system (0x109): the window system's key state and its key table.
// An older system reads the keyboard device itself.
TEST_F(Input, KeyTableOnNewSystemsDeviceStateOnOlderOnes) {
  ASSERT_EQ(InitEngine(), 0);
  struct Case {
    int os_code;
    std::vector<int> held;
    std::set<int> read;
  } cases[] = {
      // One Enter in the window system's state stands for both Enter keys.
      {0x109, {kKeyPadEnter}, {kKeyEnter, kKeyPadEnter}},
      {0x107, {kKeyPadEnter}, {kKeyPadEnter}},
      // F13 (0x64), the left system key (0xDB), Kana, Num Lock and Print Screen are not in the
      // table; the right Shift is, and the device path takes it from the window system too.
      {0x109, {kKeyA, kKeyRightShift, 0x64, 0xDB, kKeyKana, kKeyNumLock, kKeyPrintScreen},
       {kKeyA, kKeyRightShift}},
      {0x107, {kKeyA, kKeyRightShift, 0x64, 0xDB, kKeyKana, kKeyNumLock, kKeyPrintScreen},
       {kKeyA, kKeyRightShift, 0x64, 0xDB, kKeyKana, kKeyNumLock, kKeyPrintScreen}},
      // Japanese punctuation, numeric pad, modifiers, editing keys and the last function key.
      {0x109,
       {kKeyApostrophe, kKeyYen, kKeyRo, kKeyEquals, kKeyLeftBracket, kKeyPadDivide,
        kKeyRightAlt, kKeyPause, kKeyDelete, kKeyF12},
       {kKeyApostrophe, kKeyYen, kKeyRo, kKeyEquals, kKeyLeftBracket, kKeyPadDivide,
        kKeyRightAlt, kKeyPause, kKeyDelete, kKeyF12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "os 0x" << std::hex << c.os_code << " first key 0x"
                                    << c.held[0]);
    g_engine.os_code = c.os_code;
    ReleaseAllKeys();
    for (int key : c.held) headless::InjectKey(key, true);
    PumpAll();
    EXPECT_EQ(HeldKeys(), c.read);
  }

  // Everything held: the table reports exactly its own keys, 100 codes for 99 virtual keys.
  g_engine.os_code = 0x109;
  for (int code = 1; code < 256; ++code) headless::InjectKey(code, true);
  PumpAll();
  EXPECT_EQ(HeldKeys().size(), 100u);
}

// Within one millisecond the key buffer is reused; only the keyboard device's change
// notification (the window procedure seeing a key message) makes it read again.
TEST_F(Input, KeyboardIsReadOncePerMillisecondUnlessTheDeviceReportsAChange) {
  ASSERT_EQ(InitEngine(), 0);
  for (int os_code : {0x109, 0x107}) {
    SCOPED_TRACE(os_code);
    g_engine.os_code = os_code;
    ReleaseAllKeys();
    // After a sleep the refresh's own message pump does not move the virtual clock on.
    platform::SleepMs(1);
    const uint32_t now = platform::TimeMs();
    EXPECT_EQ(CheckKeyDown(kKeyEscape), 0);

    // Escape goes down in the platform's state without any message pump.
    headless::InjectKey(kKeyEscape, true);
    platform::Message m{};
    ASSERT_EQ(platform::PollMessage(&m), 1);
    ASSERT_EQ(m.type, platform::MessageType::kKeyDown);
    EXPECT_EQ(CheckKeyDown(kKeyEscape), 0) << "same millisecond: the buffer is reused";
    ASSERT_EQ(platform::TimeMs(), now);

    HandleWindowMessage(m);  // the change notification
    EXPECT_EQ(CheckKeyDown(kKeyEscape), os_code < 0x108 ? 1 : 0);

    headless::AdvanceClock(1);
    EXPECT_EQ(CheckKeyDown(kKeyEscape), 1);
  }
}

TEST_F(Input, MouseButtonsWithAndWithoutTheMouseDevice) {
  ASSERT_EQ(InitEngine(), 0);
  struct Case {
    bool device;
    int held;
    int read;
  } cases[] = {
      {true, kMouseLeft | kMouseRight, 3},
      {true, 0x1F, 0x1F},  // the side buttons too
      {true, 0, 0},
      // The window system's key state knows left, right and middle only.
      {false, 0x1F, 0x07},
      {false, kMouseMiddle, 4},
      {false, kMouseX1 | kMouseX2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " held " << c.held);
    if (!c.device && g_input.mouse) EndInput();
    headless::InjectMouse(10, 10, c.held);
    PumpAll();
    EXPECT_EQ(GetMouseButtons(), c.read);
  }
}

TEST_F(Input, MousePositionInClientCoordinates) {
  struct Case {
    double rate;
    int client_x, client_y;  // the cursor relative to the client area's top left, in pixels
    int x, y;
  } cases[] = {
      {1.0, 0, 0, 0, 0},
      {1.0, -1, 0, -1, 0},          // one pixel left of the client area
      {1.0, 700, -30, 700, -30},    // outside the window: reported, not clamped
      {2.0, 5, -3, 2, -1},          // scaled back, truncated toward zero
      {0.5, 3, 100, 6, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " at " << c.client_x << ","
                                    << c.client_y);
    g_settings.window_size_rate = c.rate;
    ASSERT_EQ(InitEngine(), 0);
    headless::InjectMouse(c.client_x, c.client_y, 0);
    PumpAll();
    int x = INT_MIN, y = INT_MIN;
    EXPECT_EQ(GetMousePosition(&x, &y), 0);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EndEngine();
  }
  g_settings.window_size_rate = 1.0;
}

TEST_F(Input, MousePositionSkipsNullOutputs) {
  ASSERT_EQ(InitEngine(), 0);
  headless::InjectMouse(12, 34, 0);
  PumpAll();
  int x = -7, y = -7;
  EXPECT_EQ(GetMousePosition(&x, nullptr), 0);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(GetMousePosition(nullptr, &y), 0);
  EXPECT_EQ(y, 34);
  EXPECT_EQ(GetMousePosition(nullptr, nullptr), 0);
}

// A keyboard read before InitEngine starts input and leaves its output alone; the next read
// fills it. Start-up then keeps the running input, and shutdown ends it.
TEST_F(Input, FirstKeyboardReadBeforeStartUpStartsInput) {
  g_engine.closing = 0;  // as in a fresh process (an earlier shutdown leaves it set)
  ASSERT_FALSE(InputStarted());
  EXPECT_EQ(CheckKeyDown(kKeyEscape), 0);
  EXPECT_TRUE(InputStarted());
  EndInput();

  char keys[256];
  std::memset(keys, 0x55, sizeof keys);
  EXPECT_EQ(GetKeyboardSnapshot(keys), 0);
  EXPECT_TRUE(InputStarted());
  EXPECT_EQ(std::count(keys, keys + 256, 0x55), 256) << "the starting read fills nothing";
  EXPECT_EQ(GetKeyboardSnapshot(keys), 0);
  EXPECT_EQ(std::count(keys, keys + 256, 0), 256);

  ASSERT_EQ(InitEngine(), 0);
  EXPECT_EQ(Log().find("DirectInput関係初期化処理"), std::string::npos) << "already running";
  headless::InjectKey(kKeySpace, true);
  PumpAll();
  EXPECT_EQ(HeldKeys(), std::set<int>{kKeySpace});
  EndEngine();
  EXPECT_FALSE(InputStarted());
  EXPECT_TRUE(LinesInOrder(LogLines(Log()), {"DirectInput 関連の終了処理... 完了",
                                             "\tTotal size:0(0.000kb)  Alloc num:0"}));
}

}  // namespace
}  // namespace temlo
