#include "base/time/tick_time.h"

#include <mmsystem.h>

#include "base/lazy_instance.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

struct TickClock {
  Lock lock;
  TickWrapExtender extender;
};

LazyInstance<TickClock>::Leaky g_tick_clock;

}  // namespace

TimeTicks TimeTicks::Now() {
  TickClock& clock = g_tick_clock.Get();
  AutoLock hold(clock.lock);
  // Read under the lock: a reading taken before another thread's later one but fed
  // after it would look like a wrap.
  return TimeTicks(clock.extender.Extend(::timeGetTime()) * 1000);
}

}  // namespace base
