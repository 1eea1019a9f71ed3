/*
 * Builds a condition variable from one auto-reset event per waiter. TimedWait takes an event from
 * recycling_ or creates one, lists it in waiting_ under internal_lock_, then releases the user
 * lock and sleeps on it. Signal and Broadcast take events off waiting_ and set them. On waking,
 * the waiter removes its own event if it is still listed and resets and recycles it. events_ owns
 * every handle, so at destruction every event must be back in recycling_.
 */
#include "base/synchronization/condition_variable.h"

#include <algorithm>

#include "base/logging.h"

namespace base {

ConditionVariable::ConditionVariable(Lock* user_lock) : user_lock_(*user_lock) {}

ConditionVariable::~ConditionVariable() {
  bool waiters_inside;
  {
    AutoLock hold(internal_lock_);
    shut_down_ = true;
    // Every event not in recycling_ belongs to a thread still inside TimedWait.
    waiters_inside = events_.size() != recycling_.size();
  }
  if (waiters_inside) {
    Broadcast();
    ::Sleep(10);
  }
  AutoLock hold(internal_lock_);
  ASSERT_DEBUG_EQ(events_.size(), recycling_.size());
  recycling_.clear();
  events_.clear();
}

void ConditionVariable::Wait() { TimedWait(-1); }

void ConditionVariable::TimedWait(int64_t microseconds) {
  DWORD milliseconds = INFINITE;
  if (microseconds >= 0) {
    // Truncates: 1500 µs waits 1 ms and 999 µs waits 0 ms, a mere poll; the cap keeps a long wait
    // from becoming INFINITE.
    int64_t truncated = microseconds / 1000;
    milliseconds = static_cast<DWORD>(std::min<int64_t>(truncated, INFINITE - 1));
  }

  HANDLE event;
  {
    AutoLock hold(internal_lock_);
    // After shutdown it returns at once, with the user lock still held.
    if (shut_down_) return;
    event = GetEventForWaiting();
    waiting_.push_back(event);
  }
  {
    AutoUnlock release(user_lock_);
    ::WaitForSingleObject(event, milliseconds);
  }
  AutoLock hold(internal_lock_);
  // Still listed after a time-out; a signaller that took it off has set it already, under
  // this lock, so the reset in RecycleEvent cannot miss a late signal.
  auto it = std::find(waiting_.begin(), waiting_.end(), event);
  if (it != waiting_.end()) waiting_.erase(it);
  RecycleEvent(event);
}

void ConditionVariable::Signal() {
  AutoLock hold(internal_lock_);
  if (waiting_.empty()) return;
  // The oldest waiter is woken first.
  HANDLE event = waiting_.front();
  waiting_.pop_front();
  ::SetEvent(event);
}

void ConditionVariable::Broadcast() {
  AutoLock hold(internal_lock_);
  while (!waiting_.empty()) {
    ::SetEvent(waiting_.front());
    waiting_.pop_front();
  }
}

HANDLE ConditionVariable::GetEventForWaiting() {
  if (!recycling_.empty()) {
    HANDLE event = recycling_.back();
    recycling_.pop_back();
    return event;
  }
  // Auto-reset, not signalled.
  events_.emplace_back(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ASSERT_ALWAYS(events_.back());
  return events_.back().get();
}

void ConditionVariable::RecycleEvent(HANDLE event) {
  ::ResetEvent(event);
  recycling_.push_back(event);
}

}  // namespace base
