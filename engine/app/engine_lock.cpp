// The engine lock: recursive, first come first served.
#include "engine/app/engine_lock.h"

#include <algorithm>

#include "engine/platform/platform.h"

namespace temlo {

void EngineLock::Enter() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(mutex_);
  bool queued = false;
  for (;;) {
    if (owned_ && owner_ == me) break;  // recursion
    if (!owned_ && waiters_ == 0) break;  // free and nobody is before us
    if (!owned_ && queued && queue_[0] == me) {
      std::move(queue_ + 1, queue_ + waiters_, queue_);
      --waiters_;
      break;
    }
    if (!queued) {
      if (waiters_ == kQueueSize) {
        // The queue is full: try again a little later.
        guard.unlock();
        platform::SleepMs(1);
        guard.lock();
        continue;
      }
      queue_[waiters_++] = me;
      queued = true;
    }
    wake_.wait(guard);
  }
  owned_ = true;
  owner_ = me;
  ++recursion_;
}

void EngineLock::Leave() {
  bool someone_waits = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (recursion_ == 0) return;  // not held: nothing to release
    if (recursion_ == 1) {
      owned_ = false;
      owner_ = std::thread::id();
      someone_waits = waiters_ > 0;
    }
    --recursion_;
  }
  if (someone_waits) {
    // Every waiter looks; only the head of the queue takes the lock.
    wake_.notify_all();
    std::this_thread::yield();
  }
}

int EngineLock::waiting() {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiters_;
}

int EngineLock::recursion() {
  std::lock_guard<std::mutex> guard(mutex_);
  return recursion_;
}

EngineLock& GetEngineLock() {
  static EngineLock* lock = new EngineLock;  // lives until the very end of the process
  return *lock;
}

}  // namespace temlo
