#ifndef BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
#define BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_

#include <cstdint>

#include "base/win/scoped_handle.h"
#include "base/win/windows_include.h"

namespace base {

// One Windows event. Whether it resets itself after releasing a waiter, and whether it
// starts signalled, are fixed at creation.
class WaitableEvent {
 public:
  WaitableEvent(bool manual_reset, bool initially_signaled);
  ~WaitableEvent() = default;
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  void Signal();
  void Reset();
  // Waits without a time-out; a failed wait is not reported.
  void Wait();
  // True only when the event was signalled within the time; false on time-out or failure.
  [[nodiscard]] bool TimedWait(int64_t microseconds);
  // Does not wait; an auto-reset event is reset by a successful check.
  bool IsSignaled() { return TimedWait(0); }

  HANDLE handle() const { return handle_.get(); }

  // Milliseconds for a wait of the given microseconds, rounded up so that a short wait
  // never becomes a poll; negative means no wait, and the longest wait stays finite.
  static DWORD MicrosecondsToWaitMilliseconds(int64_t microseconds);

 private:
  win::ScopedHandle handle_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
