/*
 * Wraps one Windows event handle, created in the constructor and closed by ScopedHandle. Waits go
 * through WaitForSingleObject, and timed waits convert microseconds to rounded-up milliseconds.
 */
#include "base/synchronization/waitable_event.h"

#include "base/logging.h"

namespace base {

WaitableEvent::WaitableEvent(bool manual_reset, bool initially_signaled)
    : handle_(::CreateEventW(nullptr, manual_reset, initially_signaled, nullptr)) {
  ASSERT_ALWAYS(handle_);
}

void WaitableEvent::Signal() { ::SetEvent(handle_.get()); }

void WaitableEvent::Reset() { ::ResetEvent(handle_.get()); }

void WaitableEvent::Wait() {
  DWORD result = ::WaitForSingleObject(handle_.get(), INFINITE);
  ASSERT_DEBUG_EQ(result, WAIT_OBJECT_0) << "WaitForSingleObject failed";
}

bool WaitableEvent::TimedWait(int64_t microseconds) {
  return ::WaitForSingleObject(handle_.get(), MicrosecondsToWaitMilliseconds(microseconds)) ==
         WAIT_OBJECT_0;
}

DWORD WaitableEvent::MicrosecondsToWaitMilliseconds(int64_t microseconds) {
  if (microseconds <= 0) return 0;
  // Rounds up, so 1 µs waits 1 ms and 1001 µs waits 2 ms.
  int64_t milliseconds = (microseconds + 999) / 1000;
  // INFINITE is 0xFFFFFFFF; a timed wait must never turn into an endless one.
  constexpr int64_t kLongest = INFINITE - 1;
  return static_cast<DWORD>(milliseconds < kLongest ? milliseconds : kLongest);
}

}  // namespace base
