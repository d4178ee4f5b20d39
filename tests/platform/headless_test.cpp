// The headless backend: the timeline format, the virtual clock, and input state from events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/platform/headless/headless.h"
#include "engine/platform/platform.h"

namespace temlo::platform {
namespace {

TEST(HeadlessTimeline, ReadsEveryEventKindAndSkipsBadLines) {
  const char* text =
      "# a comment line\n"
      "\n"
      "0 mouse 10 -20 0x3   # cursor and buttons\n"
      "15 key 0x01 down\n"
      "16 key C8 up\r\n"
      "20 activate 0\n"
      "3000 close\n"
      "5 jump\n"             // 8: unknown event
      "6 key 0x100 down\n"   // 9: not a key code
      "7 key 0x01 pressed\n" // 10: neither down nor up
      "8 activate 2\n"       // 11: activation is 0 or 1
      "-1 close\n"           // 12: times count up from start-up
      "9 mouse 1 2\n"        // 13: buttons missing
      "10 close now\n"       // 14: nothing may follow
      "x close\n";           // 15: no time
  headless::Timeline events;
  std::vector<int> bad;
  headless::ParseTimeline(text, &events, &bad);
  EXPECT_EQ(bad, (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15}));
  ASSERT_EQ(events.size(), 5u);
  using K = headless::EventKind;
  EXPECT_EQ(events[0].kind, K::kMouse);
  EXPECT_EQ(events[0].x, 10);
  EXPECT_EQ(events[0].y, -20);
  EXPECT_EQ(events[0].value, 3);
  EXPECT_EQ(events[1].kind, K::kKey);
  EXPECT_EQ(events[1].at_ms, 15u);
  EXPECT_EQ(events[1].value, 0x01);
  EXPECT_TRUE(events[1].down);
  EXPECT_EQ(events[2].value, 0xC8);
  EXPECT_FALSE(events[2].down);
  EXPECT_EQ(events[3].kind, K::kActivate);
  EXPECT_EQ(events[3].value, 0);
  EXPECT_EQ(events[4].kind, K::kClose);
  EXPECT_EQ(events[4].at_ms, 3000u);
}

// Runs the headless backend for one test.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SetBackendSetting("headless"), 0);
    ASSERT_EQ(StartPlatform("test"), 0);
  }
  void TearDown() override {
    EndPlatform();
    SetBackendSetting(nullptr);
  }
};

void Record(uint32_t now, void* user) { static_cast<std::vector<uint32_t>*>(user)->push_back(now); }

TEST_F(Headless, VirtualClockMovesOnlyBySleepingAndPumping) {
  std::vector<uint32_t> heard;
  AddClockListener(Record, &heard);
  const uint32_t t0 = TimeMs();
  EXPECT_EQ(TimeMs(), t0);  // reading does not move it
  SleepMs(5);
  EXPECT_EQ(TimeMs(), t0 + 5);
  EXPECT_EQ(CounterNs(), static_cast<uint64_t>(t0 + 5) * 1000000u);
  PumpStarted();  // a sleep came before: no extra millisecond
  EXPECT_EQ(TimeMs(), t0 + 5);
  PumpStarted();  // no sleep since the last pump: 1 ms
  PumpStarted();
  EXPECT_EQ(TimeMs(), t0 + 7);
  SleepMs(0);  // a yield takes no time and is no sleep
  PumpStarted();
  EXPECT_EQ(TimeMs(), t0 + 8);
  RemoveClockListener(Record, &heard);
  SleepMs(1);
  EXPECT_EQ(heard, (std::vector<uint32_t>{t0 + 5, t0 + 6, t0 + 7, t0 + 8}));
}

TEST_F(Headless, EventsArriveAtTheirTimeAndSetTheInputState) {
  WindowDesc desc{"w", Rect{100, 50, 740, 530}, false};
  ASSERT_EQ(CreateMainWindow(desc), 0);
  const uint32_t now = headless::MsSinceStart();
  ASSERT_EQ(headless::LoadTimeline(std::to_string(now + 10) + " key 0x39 down\n"), 0);
  headless::InjectMouse(-1, 0, 0x5);

  Message m;
  ASSERT_EQ(PollMessage(&m), 1);
  EXPECT_EQ(m.type, MessageType::kMouseButton);
  EXPECT_EQ(m.value, 5);
  EXPECT_EQ(GetMouseButtons(), 5);
  int x, y;
  GetCursorScreenPos(&x, &y);  // one pixel left of the client area
  EXPECT_EQ(x, 99);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(PollMessage(&m), 0);  // the key comes 10 ms later

  SleepMs(10);
  ASSERT_EQ(PollMessage(&m), 1);
  EXPECT_EQ(m.type, MessageType::kKeyDown);
  EXPECT_EQ(m.value, 0x39);
  uint8_t keys[kKeyCount];
  GetKeyState(keys);
  for (int i = 0; i < kKeyCount; ++i) EXPECT_EQ(keys[i], i == 0x39 ? 0x80 : 0) << i;

  headless::InjectMouse(-1, 0, 0x5);  // same buttons: a plain move
  ASSERT_EQ(PollMessage(&m), 1);
  EXPECT_EQ(m.type, MessageType::kMouseMove);
}

// Window timers (the front screen's among them) keep their period when the 32-bit millisecond
// clock wraps to 0.
TEST_F(Headless, WindowTimersKeepTheirPeriodAcrossTheClocksWrap) {
  for (const uint32_t start : {1000000u, 0xFFFFFFFFu - 50}) {  // far from the wrap, just before it
    headless::AdvanceClock(start - TimeMs());
    ASSERT_EQ(TimeMs(), start);
    SetWindowTimer(7, 32);
    std::vector<uint32_t> fired;  // ms after the start
    for (int ms = 1; ms <= 200; ++ms) {
      SleepMs(1);
      Message m;
      for (int n = 0; n < 4 && PollMessage(&m) == 1; ++n) {  // at most one can be due
        if (m.type == MessageType::kTimer && m.value == 7) fired.push_back(TimeMs() - start);
      }
    }
    KillWindowTimer(7);
    EXPECT_EQ(fired, (std::vector<uint32_t>{32, 64, 96, 128, 160, 192})) << start;
  }
}

}  // namespace
}  // namespace temlo::platform
