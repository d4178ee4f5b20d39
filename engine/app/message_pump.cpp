// The message pump: the engine's message queue, PumpMessages with its batches of at most five
// messages, and the inactive pause that holds the program while its window is in the background.
#include <algorithm>
#include <iterator>

#include "engine/app/engine.h"
#include "engine/app/engine_lock.h"
#include "engine/app/absent_facilities.h"

namespace temlo {
namespace {

// The engine's message queue: window-system events as they are collected, and the messages the
// engine posts itself, in one order. A full queue refuses new messages, as a posting that fails.
struct MessageQueue {
  platform::Message ring[1024];
  int head = 0;   // oldest message
  int count = 0;  // messages waiting
  bool close_waiting = false;  // a close request found the queue full; it goes in first
};
MessageQueue g_queue;
long g_dispatched = 0;  // messages dispatched since the process started

constexpr int kQueueCapacity = static_cast<int>(std::size(MessageQueue{}.ring));
// Input messages (mouse, keys, characters) leave this much of the queue to the window's own
// messages (close, activation, display change ...), so that a flood of input never crowds out a
// close request. The input state itself is polled, so an input message dropped for room loses
// nothing a program reads.
constexpr int kWindowMessageReserve = 64;
// Events taken from the window system by one collection at most: far more than a frame ever
// brings, and a bound on the time one pump can spend on a source that never runs dry.
constexpr int kCollectLimit = 8 * kQueueCapacity;

bool TakeMessage(platform::Message* out) {
  if (g_queue.count == 0) return false;
  *out = g_queue.ring[g_queue.head];
  g_queue.head = (g_queue.head + 1) % kQueueCapacity;
  --g_queue.count;
  return true;
}

platform::Message& Newest() {
  return g_queue.ring[(g_queue.head + g_queue.count - 1) % kQueueCapacity];
}

bool IsInput(platform::MessageType type) {
  using platform::MessageType;
  return type == MessageType::kMouseMove || type == MessageType::kMouseButton ||
         type == MessageType::kKeyDown || type == MessageType::kKeyUp || type == MessageType::kChar;
}

// Moves everything the window system has for the window into the queue. The window system is
// always read dry, whatever room the queue has, so that its own queue never overflows and the
// key and mouse state it keeps stays current. Consecutive mouse moves become one, at the latest
// position (a move after a button, key or any other message starts a new one, so every press
// keeps the position it happened at); input that finds no room is dropped; a close request that
// finds no room waits and goes in first when there is room again.
void CollectPlatformMessages() {
  using platform::MessageType;
  if (g_queue.close_waiting &&
      PostEngineMessage(platform::Message{MessageType::kClose, 0, 0, 0}))
    g_queue.close_waiting = false;
  platform::Message m;
  for (int taken = 0; taken < kCollectLimit && platform::PollMessage(&m); ++taken) {
    if (m.type == MessageType::kMouseMove && g_queue.count > 0 &&
        Newest().type == MessageType::kMouseMove) {
      Newest() = m;
      continue;
    }
    if (IsInput(m.type) && g_queue.count >= kQueueCapacity - kWindowMessageReserve) continue;
    if (!PostEngineMessage(m) && m.type == MessageType::kClose) g_queue.close_waiting = true;
  }
}

bool Inactive() { return !g_engine.active && !g_engine.closing; }

// The pump and the window fit are the layers' way up to the window: installed before anything
// can run, so that a subsystem pumping before start-up pumps the same way.
[[maybe_unused]] const bool g_calls_installed =
    (InstallApplicationCalls(PumpWindowMessages, FitWindowToScreen), true);

}  // namespace

bool PostEngineMessage(const platform::Message& message) {
  if (g_queue.count == kQueueCapacity) return false;
  g_queue.ring[(g_queue.head + g_queue.count) % kQueueCapacity] = message;
  ++g_queue.count;
  return true;
}

void ClearEngineMessages() {
  g_queue.head = 0;
  g_queue.count = 0;
  g_queue.close_waiting = false;
}

int CopyEngineMessages(platform::Message* out, int max) {
  const int n = std::min(max, g_queue.count);
  for (int i = 0; i < n; ++i) out[i] = g_queue.ring[(g_queue.head + i) % kQueueCapacity];
  return n;
}

int PendingEngineMessages() { return g_queue.count; }
long DispatchedMessageCount() { return g_dispatched; }

int PumpWindowMessages() {
  platform::PumpStarted();
  if (!g_engine.main_window) return g_engine.quit_requested ? -1 : 0;

  int batch = 0;             // messages of the current batch, counted across the passes
  bool pass_empty = false;   // the previous pass dispatched nothing
  bool pass_batch = false;   // the previous pass ended a batch
  for (bool first = true;; first = false) {
    // An active window leaves after a pass that found nothing or filled a batch; an inactive one
    // keeps pumping until it is active again (or the program quits, checked below).
    if (!first && !Inactive() && (pass_empty || pass_batch || g_engine.quit_requested)) break;
    if (Inactive()) platform::SleepMs(1);

    int dispatched = 0;
    bool leave = false;
    pass_batch = false;
    CollectPlatformMessages();
    platform::Message m;
    while (TakeMessage(&m)) {
      if (m.type == platform::MessageType::kActivate && g_settings.windowed)
        g_engine.active = m.value != 0;
      if (g_engine.quit_requested) {
        leave = true;
        break;
      }
      if (m.type == platform::MessageType::kQuit) g_engine.quit_requested = 1;
      HandleWindowMessage(m);
      ++dispatched;
      ++g_dispatched;
      if (++batch == kMessageBatch) {
        batch = 0;
        pass_batch = true;
        break;
      }
    }
    pass_empty = dispatched == 0;
    if (leave) break;

    if (Inactive()) {
      // Paused in the background: sound keeps streaming.
      ProcessStreamSounds();
      platform::SleepMs(1);
      if (std::this_thread::get_id() != g_engine.main_thread || g_engine.quit_requested) break;
    }
  }

  // Every call: feed the streaming sounds and follow the music.
  ProcessStreamSounds();
  UpdateMusicStatus();
  return g_engine.quit_requested ? -1 : 0;
}

}  // namespace temlo

using namespace temlo;

int PumpMessages() {
  EngineLockGuard lock;
  return PumpMessagesUnlocked();
}

int WaitWhileInactive() {
  // Nothing to wait for without a window; a paint message in progress must not wait either.
  if (!g_engine.main_window || g_engine.active || g_engine.painting) return 0;
  while (Inactive()) {
    if (PumpMessagesUnlocked() == -1) break;
  }
  return 0;
}
