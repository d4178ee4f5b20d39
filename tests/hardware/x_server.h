// An X server of its own for one test: Xvfb with one screen of the size given, and the openbox
// window manager on it (full screen on X is a request to the window manager). Both end with the
// object. Xlib stays inside x_server.cpp: its macros clash with other headers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace temlo::test {

class XServer {
 public:
  XServer(int width, int height);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // True once the server runs and the window manager has taken it.
  bool ready() const { return ready_; }
  // The display's name, for example ":3".
  const std::string& name() const { return name_; }
  // A pixel of the whole screen as 0xRRGGBB (0xDEADBEEF when it cannot be read).
  uint32_t ScreenPixel(int x, int y) const;

 private:
  bool WindowManagerRunning() const;

  pid_t xvfb_ = -1, wm_ = -1;
  std::string name_;
  void* display_ = nullptr;  // the test's own connection (a Display)
  bool ready_ = false;
};

}  // namespace temlo::test
