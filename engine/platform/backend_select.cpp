// Placeholder backend selection (environment only) until the backends land.
#include <cstdlib>
#include <cstring>

#include "engine/platform/platform.h"

namespace temlo::platform {

const char* BackendName() {
  const char* env = std::getenv("TEMLO_PLATFORM");
  return env && std::strcmp(env, "headless") == 0 ? "headless" : "sdl";
}
bool IsHeadless() { return std::strcmp(BackendName(), "headless") == 0; }
void AddClockListener(ClockListener, void*) {}
void RemoveClockListener(ClockListener, void*) {}

}  // namespace temlo::platform
