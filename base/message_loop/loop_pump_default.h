#ifndef BASE_MESSAGE_LOOP_LOOP_PUMP_DEFAULT_H_
#define BASE_MESSAGE_LOOP_LOOP_PUMP_DEFAULT_H_

#include "base/message_loop/loop_pump.h"
#include "base/synchronization/waitable_event.h"

namespace base {

// Sleeps on an auto-reset event: several wake-ups before the pump waits cost one.
class DefaultLoopPump : public LoopPump {
 public:
  DefaultLoopPump();

  void Run(Delegate* delegate) override;
  void Quit() override;
  void WakeForWork() override;
  void WakeAt(TimeTicks time) override;

 private:
  ~DefaultLoopPump() override = default;

  bool keep_running_ = true;
  WaitableEvent event_;
  TimeTicks delayed_work_time_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_LOOP_PUMP_DEFAULT_H_
