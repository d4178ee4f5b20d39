// One running program per window class: an advisory lock on a file named after the class, in
// $XDG_RUNTIME_DIR (or /tmp). The lock belongs to the open file, so it is released when the
// program ends in any way, crash included. The file itself stays: removing it would let a third
// process lock a new file while a second one still holds the old.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "engine/platform/platform.h"

namespace temlo::platform {
namespace {

int g_lock_fd = -1;  // the open lock file, -1 when no lock is held

// The class name (Windows-932 bytes) as a file name: letters, digits, '-' and '_' stay, every
// other byte becomes %XX. A very long name keeps its start and gets a hash of the whole.
std::string LockFileName(const char* class_name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = "temlo-";
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(class_name); *p; ++p) {
    hash = (hash ^ *p) * 1099511628211ull;
    if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
        *p == '-' || *p == '_') {
      name += static_cast<char>(*p);
    } else {
      name += '%';
      name += kHex[*p >> 4];
      name += kHex[*p & 15];
    }
  }
  if (name.size() > 200) {
    name.resize(180);
    name += '~';
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
  }
  return name + ".lock";
}

}  // namespace

int AcquireInstanceLock(const char* class_name) {
  ReleaseInstanceLock();
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir || access(dir, W_OK) != 0) dir = "/tmp";
  std::string path = std::string(dir) + "/" + LockFileName(class_name ? class_name : "");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 1;  // nowhere to keep a lock: nothing can be found running either
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? 0 : 1;
  }
  g_lock_fd = fd;
  return 1;
}

void ReleaseInstanceLock() {
  if (g_lock_fd >= 0) {
    close(g_lock_fd);
    g_lock_fd = -1;
  }
}

}  // namespace temlo::platform
