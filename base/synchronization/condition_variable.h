#ifndef BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
#define BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_

#include <cstdint>
#include <list>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_include.h"

namespace base {

// A condition variable on a caller's Lock. Every waiter sleeps on an auto-reset event of
// its own, queued before the user lock is released, so a signal given after a waiter let
// go of the lock is never lost and no two waiters share an event.
class ConditionVariable {
 public:
  explicit ConditionVariable(Lock* user_lock);
  // Waiters must have left; any still inside are woken and given 10 ms to leave.
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // The caller holds the user lock; it is released while waiting and held again on return.
  void Wait();
  // As Wait, for at most the given time (whole milliseconds, truncated).
  void TimedWait(int64_t microseconds);
  // Wakes one waiting thread, if any.
  void Signal();
  // Wakes every thread waiting at this moment.
  void Broadcast();

 private:
  // Under internal_lock_: an event from the recycling list, or a new one.
  HANDLE GetEventForWaiting();
  // Under internal_lock_: back to the recycling list, not signalled.
  void RecycleEvent(HANDLE event);

  Lock& user_lock_;
  Lock internal_lock_;
  std::vector<win::ScopedHandle> events_;  // every event made; the lists below borrow them
  std::list<HANDLE> waiting_;              // events of the threads waiting now, oldest first
  std::vector<HANDLE> recycling_;          // events of no waiter
  bool shut_down_ = false;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
