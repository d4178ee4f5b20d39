// The fatal-error exit: the message to the log, the shutdown steps, exit code -1.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/app/engine.h"

using namespace temlo;

void FatalError(const char* text) {
  LogWrite(text ? text : "");
  LogWrite("\n");
  // During start-up the steps that already ran are undone as after a failed start.
  RunShutdownSteps(/*after_failed_start=*/g_engine.initialising != 0);
  std::fflush(nullptr);
  // Ends at once: other threads (file access) may still run, so no destructors run under them.
  std::_Exit(-1);
}

void FatalErrorFormat(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  if (format)
    std::vsnprintf(buffer, sizeof buffer, format, args);
  else
    buffer[0] = '\0';
  va_end(args);
  FatalError(buffer);
}
