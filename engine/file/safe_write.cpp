// Replacing a file whole through a temporary file beside it, renamed over the target once its
// contents are on the disk.
#include "engine/file/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace temlo {
namespace {

// Copies a text into a buffer of kSize bytes; false (ENAMETOOLONG) when it does not fit.
template <size_t kSize>
bool CopyPath(char (&out)[kSize], const char* text, size_t length) {
  if (length >= kSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, text, length);
  out[length] = '\0';
  return true;
}

// Six characters that differ between calls and processes, for the temporary file's name.
void UniqueSuffix(char out[7]) {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
               static_cast<uint64_t>(getpid()) << 20 ^ counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  // splitmix64's finaliser spreads every input bit over the output.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 6; ++i, x /= 36) out[i] = kChars[x % 36];
  out[6] = '\0';
}

// Makes the folder's entries (the rename) durable; a folder that cannot be synced is left as it is.
void SyncFolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  char folder[4096];
  if (!slash) {
    std::strcpy(folder, ".");
  } else {
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

SafeFileWriter::~SafeFileWriter() { Discard(); }

bool SafeFileWriter::Open(const char* native_path) {
  Discard();
  if (!native_path || !*native_path) {
    errno = ENOENT;
    return false;
  }
  // A symbolic link stays: the file it names is the one replaced.
  struct stat st;
  bool exists = false;
  if (lstat(native_path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = realpath(native_path, nullptr);
    const bool copied = resolved ? CopyPath(target_, resolved, std::strlen(resolved))
                                 : CopyPath(target_, native_path, std::strlen(native_path));
    std::free(resolved);
    if (!copied) return false;
  } else if (!CopyPath(target_, native_path, std::strlen(native_path))) {
    return false;
  }
  if (stat(target_, &st) == 0) {
    exists = true;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: there is nothing to rename over, the data goes straight in.
      const int fd = open(target_, O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return false;
      file_ = fdopen(fd, "wb");
      if (!file_) {
        const int err = errno;
        close(fd);
        errno = err;
        return false;
      }
      direct_ = true;
      return true;
    }
  }

  // The temporary file: "." + the target's name (its first 200 bytes) + a unique part, in the
  // target's folder, so that the rename never crosses file systems.
  const char* slash = std::strrchr(target_, '/');
  const size_t folder_length = slash ? static_cast<size_t>(slash - target_) + 1 : 0;
  const char* name = target_ + folder_length;
  const size_t name_length = std::min<size_t>(std::strlen(name), 200);
  if (folder_length + name_length + 16 >= kPathSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[7];
    UniqueSuffix(suffix);
    char* p = temporary_;
    std::memcpy(p, target_, folder_length);
    p += folder_length;
    *p++ = '.';
    std::memcpy(p, name, name_length);
    p += name_length;
    *p++ = '.';
    std::memcpy(p, suffix, 6);
    p += 6;
    std::memcpy(p, ".tmp", 5);
    fd = open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temporary_[0] = '\0';
    return false;
  }
  if (exists) {
    // The owner first: changing it may clear the set-id bits that the mode then puts back.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only a privileged process may give a file away; the writer then owns the new one.
    }
    fchmod(fd, st.st_mode & 07777);
  }
  file_ = fdopen(fd, "wb");
  if (!file_) {
    const int err = errno;
    close(fd);
    unlink(temporary_);
    temporary_[0] = '\0';
    errno = err;
    return false;
  }
  return true;
}

bool SafeFileWriter::Write(const void* data, size_t size) {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  if (error_) {
    errno = error_;
    return false;
  }
  if (size == 0 || std::fwrite(data, 1, size, file_) == size) return true;
  error_ = errno ? errno : EIO;
  return false;
}

bool SafeFileWriter::Commit() {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  int err = error_;
  errno = 0;
  if (!err && (std::fflush(file_) != 0 || std::ferror(file_))) err = errno ? errno : EIO;
  // A device or a pipe may not sync; only a regular file must reach the disk.
  if (!err && fsync(fileno(file_)) != 0 && !direct_) err = errno;
  if (std::fclose(file_) != 0 && !err) err = errno;
  file_ = nullptr;
  error_ = 0;
  if (direct_) {
    direct_ = false;
    errno = err;
    return err == 0;
  }
  if (!err && rename(temporary_, target_) != 0) err = errno;
  if (err) {
    unlink(temporary_);
    temporary_[0] = '\0';
    errno = err;
    return false;
  }
  temporary_[0] = '\0';
  SyncFolderOf(target_);
  return true;
}

void SafeFileWriter::Discard() {
  const int err = errno;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  error_ = 0;
  if (temporary_[0] && !direct_) unlink(temporary_);
  temporary_[0] = '\0';
  direct_ = false;
  errno = err;
}

int WriteFileSafely(const char* native_path, const void* data, size_t size) {
  SafeFileWriter writer;
  if (!writer.Open(native_path) || !writer.Write(data, size)) return -1;
  return writer.Commit() ? 0 : -1;
}

}  // namespace temlo
