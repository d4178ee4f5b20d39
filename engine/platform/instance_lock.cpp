// One running program per window class: an advisory lock on a file named after the class, in
// $XDG_RUNTIME_DIR (or /tmp). The lock belongs to the open file, so it is released when the
// program ends in any way, crash included. The file itself stays: removing it would let a third
// process lock a new file while a second one still holds the old. The holder writes the identity
// (device and inode) of its current folder into the file, so that a refused start can tell
// whether the running copy works in the same folder, where its log is.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/platform/platform.h"

namespace temlo::platform {
namespace {

int g_lock_fd = -1;     // the open lock file, -1 when no lock file is held
bool g_taken = false;   // the last AcquireInstanceLock took the lock (or found nowhere to keep one)

// The identity of the current folder as the lock file holds it; empty when it cannot be read.
std::string CurrentFolderIdentity() {
  struct stat st;
  if (stat(".", &st) != 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%llu %llu\n", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return text;
}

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

InstanceLockResult AcquireInstanceLock(const char* class_name) {
  ReleaseInstanceLock();
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir || access(dir, W_OK) != 0) dir = "/tmp";
  std::string path = std::string(dir) + "/" + LockFileName(class_name ? class_name : "");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Nowhere to keep a lock: nothing can be found running either.
    g_taken = true;
    return InstanceLockResult::kTaken;
  }
  const std::string here = CurrentFolderIdentity();
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    char holder[64] = "";
    const ssize_t n = err == EWOULDBLOCK ? pread(fd, holder, sizeof holder - 1, 0) : -1;
    close(fd);
    if (err != EWOULDBLOCK) {
      g_taken = true;
      return InstanceLockResult::kTaken;
    }
    // A holder that has not written its folder yet (or one that cannot be read) may be here.
    if (n > 0 && !here.empty() && std::string(holder, static_cast<size_t>(n)) != here)
      return InstanceLockResult::kHeldElsewhere;
    return InstanceLockResult::kHeldHere;
  }
  if (ftruncate(fd, 0) == 0 && !here.empty()) {
    const ssize_t written = pwrite(fd, here.data(), here.size(), 0);
    (void)written;  // a holder without its folder written only makes refusals more careful
  }
  g_lock_fd = fd;
  g_taken = true;
  return InstanceLockResult::kTaken;
}

bool HoldsInstanceLock() { return g_taken; }

void ReleaseInstanceLock() {
  g_taken = false;
  if (g_lock_fd >= 0) {
    close(g_lock_fd);
    g_lock_fd = -1;
  }
}

}  // namespace temlo::platform
