#include "support/xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>


namespace temlo::test {
namespace {

long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// Reads the display number the server writes once it listens (-displayfd): "N\n". Empty when
// nothing came within the time limit or the server ended first.
std::string ReadDisplayNumber(int fd, int timeout_ms) {
  std::string text;
  const long long deadline = NowMs() + timeout_ms;
  while (text.find('\n') == std::string::npos) {
    const long long left = deadline - NowMs();
    if (left <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return "";
    char buf[16];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return "";
    text.append(buf, static_cast<size_t>(n));
  }
  text.resize(text.find('\n'));
  return text;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe for the server's display number";
    return;
  }
  // Everything the child needs is made before the fork: after it only exec-safe calls.
  const std::string fd_text = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // -displayfd: the server takes the first free display number and writes it there once it
    // accepts connections.
    execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "cannot start a process for Xvfb";
    return;
  }
  const std::string number = ReadDisplayNumber(fds[0], 30000);
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start (it is installed by test.sh: package xvfb)";
    Stop();
    return;
  }
  // It answers a client.
  const std::string name = ":" + number;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (Display* d = XOpenDisplay(name.c_str())) {
      XCloseDisplay(d);
      display_ = name;
      return;
    }
    SleepMs(50);
  }
  error_ = "Xvfb on " + name + " does not answer";
  Stop();
}

XvfbServer::~XvfbServer() { Stop(); }

void XvfbServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    SleepMs(50);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace temlo::test
