#ifndef BASE_MESSAGE_LOOP_LOOP_PUMP_H_
#define BASE_MESSAGE_LOOP_LOOP_PUMP_H_

#include "base/memory/ref_counted.h"
#include "base/time/tick_time.h"

namespace base {

// How a message loop waits for work and is woken. The loop holds its pump by RefPtr;
// a posting thread holds a reference while it wakes the pump.
class LoopPump : public RefCountedThreadSafe<LoopPump> {
 public:
  // The work source of a pump: its message loop.
  class Delegate {
   public:
    // Runs one ready task; false when none ran.
    virtual bool RunReadyWork() = 0;
    // Runs one due delayed task; sets next_time to the next due time, or to zero when
    // nothing is delayed. False when none ran.
    virtual bool RunDueDelayedWork(TimeTicks& next_time) = 0;
    // Runs deferred work or, when the run was told to quit, quits the pump. False when
    // it did nothing.
    virtual bool RunIdleWork() = 0;
    // While set, a UI pump takes only paint and timer messages from the queue.
    virtual bool InOsModalLoop() const = 0;

   protected:
    ~Delegate() = default;
  };

  // Runs until Quit; may be entered again from inside a task (a nested run).
  virtual void Run(Delegate* delegate) = 0;
  // Ends the innermost Run after its current step.
  virtual void Quit() = 0;
  // Any thread: have RunReadyWork called soon.
  virtual void WakeForWork() = 0;
  // Pump thread: have RunDueDelayedWork called no later than `time`.
  virtual void WakeAt(TimeTicks time) = 0;

 protected:
  friend struct DefaultRefCountedThreadSafeTraits<LoopPump>;
  LoopPump() = default;
  virtual ~LoopPump() = default;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_LOOP_PUMP_H_
