// The time base: the 31-bit millisecond clock of the whole program, the microsecond clock, local
// date and time, and the timer accuracy test that picks the microsecond clock's source.
#include <ctime>

#include "engine/app/engine.h"
#include "engine/core/log.h"

namespace temlo {
namespace {

uint32_t Ms31() { return platform::TimeMs() & 0x7FFFFFFF; }

// Counts how often each clock changes while messages are pumped, for up to 60 changes or one
// second, and keeps the performance counter for the microsecond clock unless the millisecond
// timer moved more often.
void RunTimerAccuracyTest() {
  LogWrite("タイマーの精度を検査します\n");
  uint32_t mm_last = platform::TimeMs();
  uint64_t pc_last = platform::CounterNs();
  const uint32_t start = Ms31();
  int mm_count = 0;
  int pc_count = 0;
  if (PumpMessagesUnlocked() != -1) {
    while (mm_count < 60 && pc_count < 60 && ((Ms31() - start) & 0x7FFFFFFF) < 1000) {
      uint64_t pc = platform::CounterNs();
      if (pc != pc_last) {
        ++pc_count;
        pc_last = pc;
      }
      uint32_t mm = platform::TimeMs();
      if (mm != mm_last) {
        ++mm_count;
        mm_last = mm;
      }
      if (PumpMessagesUnlocked() == -1) break;
    }
  }
  LogWriteFormat("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                 mm_count, pc_count);
  LogWrite(" ");
  if (mm_count > pc_count) {
    LogWriteFormat("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms ",
                   g_engine.timer_period);
    g_engine.perf_counter_used = 0;
  } else {
    LogWriteFormat("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz ",
                   static_cast<double>(platform::CounterFrequency()) * 0.001);
  }
  LogWrite(" ");
}

}  // namespace

void StartTimeBase() {
  // The finest period the system keeps; sleeps of 1 ms wake within about a millisecond.
  g_engine.timer_period = platform::kTimerPeriodMs;
  if (g_engine.perf_counter_used) RunTimerAccuracyTest();
}

void EndTimeBase() { g_engine.timer_period = 0; }

}  // namespace temlo

using namespace temlo;

int GetMillisecondCount() { return static_cast<int>(Ms31()); }

int64_t GetMicrosecondCount() {
  if (g_engine.perf_counter_used) {
    // Counter x 1,000,000 / frequency with a 128-bit product, so no count overflows it.
    unsigned __int128 us = static_cast<unsigned __int128>(platform::CounterNs()) * 1000000u /
                           platform::CounterFrequency();
    return static_cast<int64_t>(us);
  }
  return static_cast<int64_t>(platform::TimeMs()) * 1000;
}

int GetLocalDateTime(DateTime* out) {
  if (!out) return -1;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  *out = DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     local.tm_sec};
  return 0;
}

int SleepMilliseconds(int ms) {
  if (ms < 0) return -1;
  platform::SleepMs(ms);
  return 0;
}
