#include "base/message_loop/loop_pump_default.h"

namespace base {

DefaultLoopPump::DefaultLoopPump() : event_(false, false) {}

void DefaultLoopPump::Run(Delegate* delegate) {
  for (;;) {
    bool did_work = delegate->RunReadyWork();
    if (!keep_running_) break;
    did_work |= delegate->RunDueDelayedWork(delayed_work_time_);
    if (!keep_running_) break;
    if (did_work) continue;
    did_work = delegate->RunIdleWork();
    if (!keep_running_) break;
    if (did_work) continue;

    if (delayed_work_time_.is_null()) {
      event_.Wait();
    } else {
      TimeDelta delay = delayed_work_time_ - TimeTicks::Now();
      if (delay > TimeDelta()) {
        // Woken or timed out, the next round finds out what is due.
        static_cast<void>(event_.TimedWait(delay.InMicroseconds()));
      } else {
        // Already due: ask for it again without sleeping.
        delayed_work_time_ = TimeTicks();
      }
    }
  }
  // A quit ends only this run; the pump can be run again.
  keep_running_ = true;
}

void DefaultLoopPump::Quit() { keep_running_ = false; }

void DefaultLoopPump::WakeForWork() { event_.Signal(); }

void DefaultLoopPump::WakeAt(TimeTicks time) {
  // Only the pump's own thread calls this; the next pass of Run sees the time.
  delayed_work_time_ = time;
}

}  // namespace base
