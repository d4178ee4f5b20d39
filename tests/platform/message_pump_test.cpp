// The engine's message queue under a flood of pointer motion (headless backend): consecutive
// moves become one while everything else keeps its order and place, and however fast the
// pointer moves, every frame reads the input state as it is and a close ends the loop at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/app/engine.h"
#include "engine/platform/headless/headless.h"
#include "support/engine_fixture.h"

namespace temlo {
namespace {

namespace headless = platform::headless;
using platform::Message;
using platform::MessageType;

using MessagePump = test::EngineFixture;

std::vector<Message> Waiting() {
  std::vector<Message> out(static_cast<size_t>(PendingEngineMessages()));
  out.resize(static_cast<size_t>(CopyEngineMessages(out.data(), static_cast<int>(out.size()))));
  return out;
}

TEST_F(MessagePump, ConsecutiveMovesBecomeOneAtTheLatestPosition) {
  ASSERT_EQ(InitEngine(), 0);
  // Five key messages fill the first call's batch, so that everything after them is still
  // waiting when it returns.
  for (int i = 0; i < 5; ++i) headless::InjectKey(0x10 + i, i % 2 == 0);
  headless::InjectMouse(1, 1, 0);
  headless::InjectMouse(2, 2, 0);
  headless::InjectMouse(3, 3, 1);  // press
  headless::InjectMouse(4, 4, 1);
  headless::InjectMouse(5, 5, 1);
  headless::InjectKey(0x1E, true);
  headless::InjectMouse(6, 6, 1);
  headless::InjectMouse(7, 7, 0);  // release
  headless::InjectMouse(8, 8, 0);
  headless::InjectMouse(9, 9, 0);
  headless::InjectClose();
  const long before = DispatchedMessageCount();
  ASSERT_EQ(PumpMessages(), 0);
  EXPECT_EQ(DispatchedMessageCount() - before, kMessageBatch);

  struct Expected {
    MessageType type;
    int value, x, y;
  };
  const Expected kWaiting[] = {
      {MessageType::kMouseMove, 0, 2, 2},   {MessageType::kMouseButton, 1, 3, 3},
      {MessageType::kMouseMove, 1, 5, 5},   {MessageType::kKeyDown, 0x1E, 0, 0},
      {MessageType::kMouseMove, 1, 6, 6},   {MessageType::kMouseButton, 0, 7, 7},
      {MessageType::kMouseMove, 0, 9, 9},   {MessageType::kClose, 0, 0, 0},
  };
  const std::vector<Message> waiting = Waiting();
  ASSERT_EQ(waiting.size(), std::size(kWaiting));
  for (size_t i = 0; i < waiting.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(waiting[i].type, kWaiting[i].type);
    EXPECT_EQ(waiting[i].value, kWaiting[i].value);
    EXPECT_EQ(waiting[i].x, kWaiting[i].x);
    EXPECT_EQ(waiting[i].y, kWaiting[i].y);
  }
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(PumpMessages(), -1);  // the close
}

// A program's frames of 17 ms while the pointer sends 4,000 moves a second for three seconds,
// with a click (held 100 ms) every 250 ms, and the user closes the window at the end.
TEST_F(MessagePump, MotionFloodKeepsEveryFrameCurrentAndCloseImmediate) {
  ASSERT_EQ(InitEngine(), 0);
  struct Event {
    uint32_t at;  // ms from now
    int x, y, buttons;
  };
  std::vector<Event> events;
  for (uint32_t ms = 0; ms < 3000; ++ms) {
    const bool held = ms % 250 >= 100 && ms % 250 < 200;
    for (int i = 0; i < 4; ++i) {
      const int n = static_cast<int>(ms * 4) + i;
      events.push_back({ms, n % 640, (n / 7) % 480, held ? 1 : 0});
    }
  }
  constexpr uint32_t kCloseAt = 3100;
  constexpr int kClicks = 12;
  const uint32_t start = headless::MsSinceStart();
  for (const Event& e : events) headless::InjectMouse(e.x, e.y, e.buttons, e.at);
  headless::InjectClose(kCloseAt);

  int presses = 0;
  bool held = false;
  int result = 0;
  uint32_t ended_at = 0;
  for (int frame = 0; frame < 400 && result == 0; ++frame) {
    result = PumpMessages();
    const uint32_t now = headless::MsSinceStart() - start;
    if (result == -1) {
      ended_at = now;
      break;
    }
    // The state the frame reads is that of the last event up to now.
    auto last = std::upper_bound(events.begin(), events.end(), now,
                                 [](uint32_t t, const Event& e) { return t < e.at; });
    ASSERT_NE(last, events.begin());
    --last;
    int x = -1, y = -1;
    GetMousePosition(&x, &y);
    const int buttons = GetMouseButtons();
    ASSERT_EQ(x, last->x) << "at " << now << " ms";
    ASSERT_EQ(y, last->y) << "at " << now << " ms";
    ASSERT_EQ(buttons, last->buttons) << "at " << now << " ms";
    if (buttons & 1 && !held) ++presses;
    held = buttons & 1;
    platform::SleepMs(17);
  }
  EXPECT_EQ(presses, kClicks);
  EXPECT_EQ(result, -1);
  EXPECT_GE(ended_at, kCloseAt);
  EXPECT_LT(ended_at, kCloseAt + 17 + 1);  // the first frame after the close ends the loop
}

}  // namespace
}  // namespace temlo
