// Monotonic clock and sleep.
#include <time.h>

#include "engine/platform/platform.h"

namespace temlo::platform {

uint64_t CounterNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t TimeMs() { return static_cast<uint32_t>(CounterNs() / 1000000ull); }

void SleepMs(int ms) {
  if (ms < 0) ms = 0;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace temlo::platform
