// The real monotonic clock and sleep, used by every backend that runs on real time.
#include <time.h>

#include "engine/platform/backend.h"

namespace temlo::platform {

uint64_t RealCounterNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t RealTimeMs() { return static_cast<uint32_t>(RealCounterNs() / 1000000ull); }

void RealSleepMs(int ms) {
  if (ms < 0) ms = 0;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void RealBusyWaitMs(int ms) {
  const uint64_t end = RealCounterNs() + static_cast<uint64_t>(ms < 0 ? 0 : ms) * 1000000ull;
  while (RealCounterNs() < end) {
  }
}

}  // namespace temlo::platform
