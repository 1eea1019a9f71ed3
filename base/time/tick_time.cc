#include "base/time/tick_time.h"

#include "base/lazy_instance.h"
#include "base/synchronization/lock.h"
#include "base/win/system_function.h"

namespace base {

namespace {

struct TickClock {
  Lock lock;
  TickWrapExtender extender;
};

LazyInstance<TickClock>::Leaky g_tick_clock;

// The multimedia timer, or the system's tick count, of the same unit and wrap, should the
// multimedia module be missing.
DWORD Milliseconds() {
  using TimeGetTimeFunction = DWORD(WINAPI*)();
  static const TimeGetTimeFunction time_get_time =
      win::SystemFunction<TimeGetTimeFunction>(L"winmm.dll", "timeGetTime");
  return time_get_time ? time_get_time() : ::GetTickCount();
}

}  // namespace

TimeTicks TimeTicks::Now() {
  TickClock& clock = g_tick_clock.Get();
  AutoLock hold(clock.lock);
  // Read under the lock: a reading taken before another thread's later one but fed
  // after it would look like a wrap.
  return TimeTicks(clock.extender.Extend(Milliseconds()) * 1000);
}

}  // namespace base
