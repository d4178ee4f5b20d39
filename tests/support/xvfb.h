// A private X server for tests where real window-system behaviour matters (pointer, focus, other
// programs acting on the window): Xvfb on a display number nobody uses, started by the
// constructor and answering when it returns, ended by the destructor. CTest runs tests in
// parallel, each with a server of its own; none needs a desktop on the machine.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/test_support.h"

namespace temlo::test {

class XvfbServer {
 public:
  // Starts Xvfb with one screen of width x height at 24 bits. ok() tells whether it answers.
  explicit XvfbServer(int width = 1280, int height = 1024);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N", empty when the server did not start.
  const std::string& display() const { return display_; }
  // Why it did not start.
  const std::string& error() const { return error_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// For its life, points this process's DISPLAY at `display` and SDL at its X11 video driver (the
// tests otherwise run SDL on its offscreen driver); the previous values come back afterwards.
class UseXDisplay {
 public:
  explicit UseXDisplay(const std::string& display)
      : display_("DISPLAY", display.c_str()), driver_("SDL_VIDEODRIVER", "x11") {}

 private:
  ScopedEnv display_;
  ScopedEnv driver_;
};

}  // namespace temlo::test
