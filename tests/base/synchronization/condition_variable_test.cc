#include "base/synchronization/condition_variable.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ConditionVariableTest, TimedWaitWithoutSignalReturnsWithLockHeld) {
  Lock lock;
  ConditionVariable cv(&lock);
  AutoLock hold(lock);
  DWORD start = ::GetTickCount();
  cv.TimedWait(20 * 1000);
  EXPECT_GE(::GetTickCount() - start, 15u);
  // Still held: another thread cannot take it.
  bool other_got_it = true;
  std::thread([&] {
    other_got_it = lock.Try();
    if (other_got_it) lock.Release();
  }).join();
  EXPECT_FALSE(other_got_it);
}

// A queue of counted hand-offs between a producer and several consumers: every signal must
// wake a waiter, even one that has just let go of the lock.
TEST(ConditionVariableTest, SignalAndBroadcastLoseNoWakeUp) {
  constexpr int kConsumers = 3;
  constexpr int kItemsPerConsumer = 2000;
  Lock lock;
  ConditionVariable has_item(&lock);
  ConditionVariable all_waiting(&lock);
  int items = 0;
  int taken = 0;
  bool closed = false;
  std::vector<std::thread> consumers;
  for (int i = 0; i < kConsumers; ++i) {
    consumers.emplace_back([&] {
      AutoLock hold(lock);
      for (;;) {
        while (items == 0 && !closed) has_item.Wait();
        if (items == 0) return;
        --items;
        ++taken;
        all_waiting.Signal();
      }
    });
  }
  for (int i = 0; i < kConsumers * kItemsPerConsumer; ++i) {
    AutoLock hold(lock);
    ++items;
    has_item.Signal();
  }
  {
    AutoLock hold(lock);
    while (items > 0) all_waiting.Wait();
    closed = true;
    has_item.Broadcast();
  }
  for (std::thread& consumer : consumers) consumer.join();
  EXPECT_EQ(kConsumers * kItemsPerConsumer, taken);
}

}  // namespace
}  // namespace base
