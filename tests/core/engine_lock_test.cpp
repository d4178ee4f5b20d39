// The engine lock: recursion and first-come-first-served admission.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/app/engine_lock.h"

namespace temlo {
namespace {

TEST(EngineLock, RecursiveAndAdmitsWaitersInArrivalOrder) {
  auto lock = std::make_unique<EngineLock>();
  lock->Enter();
  lock->Enter();  // the holder passes through again
  EXPECT_EQ(lock->recursion(), 2);

  std::mutex order_lock;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      lock->Enter();
      {
        std::lock_guard<std::mutex> guard(order_lock);
        order.push_back(i);
      }
      lock->Leave();
    });
    // The next thread starts only once this one waits in the queue.
    while (lock->waiting() != i + 1) std::this_thread::yield();
  }
  lock->Leave();
  EXPECT_EQ(lock->recursion(), 1);  // still held: nobody got in
  {
    std::lock_guard<std::mutex> guard(order_lock);
    EXPECT_TRUE(order.empty());
  }
  lock->Leave();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(lock->waiting(), 0);
  EXPECT_EQ(lock->recursion(), 0);
}

}  // namespace
}  // namespace temlo
