/*
 * Starts a virtual X server (Xvfb) on a free display plus an openbox window manager on it, then
 * holds an Xlib connection used to read root-window pixels. The constructor only sets `ready_`
 * once the server has reported its display and the manager has announced itself. The destructor
 * closes that connection and then stops both children.
 */
#include "hardware/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace temlo::test {
namespace {

Display* Dpy(void* display) { return static_cast<Display*>(display); }

// Standard output and error of a child go nowhere.
void QuietOutput() {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
}

}  // namespace

XServer::XServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  xvfb_ = fork();
  if (xvfb_ == 0) {
    // Xvfb picks a free display and writes its number to descriptor 3.
    close(fds[0]);
    // If the write end already is descriptor 3, dup2 followed by close would close the very
    // descriptor Xvfb must write to.
    if (fds[1] != 3) {
      dup2(fds[1], 3);
      close(fds[1]);
    }
    QuietOutput();
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // Exits at once if exec fails, so the child never returns into the parent's code.
    _exit(127);
  }
  close(fds[1]);
  // Collects the display number until a newline, end of file or 20 s without data; an empty result
  // leaves `name_` empty and `ready_` false.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  // The window manager keeps what it writes in the current folder (the test's own).
  char cwd[4096] = "/tmp";
  if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "/tmp");
  const std::string display_variable = "DISPLAY=" + name_;
  const std::string home_variable = std::string("HOME=") + cwd;
  // execle hands openbox only these two variables, not the test's environment.
  char* const wm_env[] = {const_cast<char*>(display_variable.c_str()),
                          const_cast<char*>(home_variable.c_str()), nullptr};
  wm_ = fork();
  if (wm_ == 0) {
    QuietOutput();
    execle("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr), wm_env);
    _exit(127);
  }
  display_ = XOpenDisplay(name_.c_str());
  // The window manager is there once it names itself on the root window.
  for (int i = 0; i < 2000 && display_ && !WindowManagerRunning(); ++i) usleep(5000);
  ready_ = display_ && WindowManagerRunning();
}

XServer::~XServer() {
  if (display_) XCloseDisplay(Dpy(display_));
  // The window manager is stopped before the server it is connected to.
  for (pid_t pid : {wm_, xvfb_}) {
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

uint32_t XServer::ScreenPixel(int x, int y) const {
  // Any value above 0xFFFFFF can never equal a masked pixel, so a comparison against a colour
  // simply fails.
  if (!display_) return 0xDEADBEEF;
  Display* d = Dpy(display_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xDEADBEEF;
  const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

bool XServer::WindowManagerRunning() const {
  Display* d = Dpy(display_);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long count = 0, left;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &left, &data);
  if (data) XFree(data);
  return status == Success && count == 1;
}

}  // namespace temlo::test
