// Plain files in direct mode (every operation on the caller's thread) and in threaded mode (one
// file-access thread per file performs opening, reading, seeking and closing on request, with an
// optional 131072-byte read-ahead cache topped up whenever no request has come for 100 ms).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace temlo {

// An event that stays signalled until reset; waiting on a signalled event returns at once.
class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool signalled) : signalled_(signalled) {}
  void Set() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = true;
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = false;
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return signalled_; });
  }
  // True when signalled within `ms` milliseconds.
  bool WaitFor(int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return signalled_; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> guard(lock_);
    return signalled_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_;
};

constexpr int kReadAheadCacheSize = 131072;
// Milliseconds without a request after which the file-access thread tops up its cache.
constexpr int kReadAheadIdleMs = 100;

struct PlainFile;

// Opens an existing file for reading. Threaded mode when use_cache or asynchronous is given.
// None on failure, with the layer's log line where there is one.
PlainFile* PlainFileOpen(const char* path, int use_cache, int asynchronous);
// Direct mode: -1 when the system's close fails. The record is freed in every case.
int PlainFileClose(PlainFile* file);
int PlainFileTell(const PlainFile* file);
int PlainFileSize(const PlainFile* file);
int PlainFileSeek(PlainFile* file, int offset, int origin);
// Whole elements read. An asynchronous file returns at once; its bytes are there once
// PlainFileReady gives 1.
size_t PlainFileRead(void* dst, size_t size, size_t count, PlainFile* file);
int PlainFileEof(const PlainFile* file);
// 1 when no request is pending, else 0.
int PlainFileReady(PlainFile* file);
// Returns once no request is pending: the blocking form of polling PlainFileReady.
void PlainFileWaitIdle(PlainFile* file);

}  // namespace temlo
