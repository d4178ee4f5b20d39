// The engine-wide run state and settings, and the two calls of the application layer.
#include "engine/core/engine_state.h"

namespace temlo {

EngineSettings g_settings;
EngineState g_engine;

namespace {

struct ApplicationCalls {
  int (*pump_messages)() = nullptr;
  void (*fit_window)() = nullptr;
};
ApplicationCalls g_calls;

}  // namespace

void InstallApplicationCalls(int (*pump_messages)(), void (*fit_window)()) {
  g_calls.pump_messages = pump_messages;
  g_calls.fit_window = fit_window;
}

int PumpMessagesUnlocked() {
  if (g_calls.pump_messages) return g_calls.pump_messages();
  return g_engine.quit_requested ? -1 : 0;
}

void FitWindowToClient() {
  if (g_calls.fit_window) g_calls.fit_window();
}

}  // namespace temlo
