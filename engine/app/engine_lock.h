// The engine lock: a recursive lock that admits waiting threads in their order of arrival. Taken
// by InitEngine, EndEngine and PumpMessages only, so that they may be called from several threads
// without running into each other; a thread that holds it passes through again (a window
// procedure reached from inside PumpMessages that pumps once more).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace temlo {

class EngineLock {
 public:
  static constexpr int kQueueSize = 4096;  // waiting threads kept in order; more wait and retry

  void Enter();
  void Leave();
  // For tests: threads waiting now, and the recursion depth of the holder.
  int waiting();
  int recursion();

 private:
  std::mutex mutex_;                 // guards every field below
  std::condition_variable wake_;     // signalled when the lock becomes free
  bool owned_ = false;
  std::thread::id owner_;            // the holder; no id when free
  int recursion_ = 0;
  std::thread::id queue_[kQueueSize];  // waiting threads, first come first
  int waiters_ = 0;
};

// The one engine lock.
EngineLock& GetEngineLock();

// Holds the engine lock for a scope.
class EngineLockGuard {
 public:
  EngineLockGuard() { GetEngineLock().Enter(); }
  ~EngineLockGuard() { GetEngineLock().Leave(); }
  EngineLockGuard(const EngineLockGuard&) = delete;
  EngineLockGuard& operator=(const EngineLockGuard&) = delete;
};

}  // namespace temlo
