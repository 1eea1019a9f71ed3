#ifndef TAMBERSETUP_SETUP_THREAD_H_
#define TAMBERSETUP_SETUP_THREAD_H_

#include <cstdint>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/task_runner.h"
#include "base/time/tick_time.h"

namespace setup {

// The named threads of the uninstall, addressed by identifier. The order is also the
// order of lifetime: a thread with a higher identifier is stopped before a lower one.
class SetupThread {
 public:
  enum ID {
    UI = 0,        // the main thread, "Setup_Main"; pumps window messages
    FILE = 1,      // "Setup_FileThread"; file and shell work
    DISPATCH = 2,  // "Setup_DispatchThread"; every decision of the task engine
    ID_COUNT       // a node without a setup thread
  };

  // Hands a task to the loop of a registered setup thread; false (and the task is
  // dropped) when that thread is not registered or has no loop.
  [[nodiscard]] static bool PostToThread(ID identifier, const base::Location& from_here,
                                         const base::Closure& task, bool nestable,
                                         base::TimeDelta delay);
  // Nestable, without delay.
  [[nodiscard]] static bool PostTask(ID identifier, const base::Location& from_here,
                                     const base::Closure& task);

  // Whether the calling thread is a registered setup thread, and which.
  static bool IdentifyCurrentThread(ID* identifier);
};

// A task runner that stands for a setup thread by identifier; it posts through the
// registry, so it may be made before its thread starts.
class SetupThreadMessageLoopProxy : public base::SingleThreadTaskRunner {
 public:
  explicit SetupThreadMessageLoopProxy(SetupThread::ID identifier);

  [[nodiscard]] bool PostDelayedTask(const base::Location& from_here, const base::Closure& task,
                                     base::TimeDelta delay) override;
  [[nodiscard]] bool PostDelayedTask(const base::Location& from_here, const base::Closure& task,
                                     int64_t delay_ms) override;
  bool BelongsToCurrentThread() const override;
  [[nodiscard]] bool PostNonNestableDelayedTask(const base::Location& from_here,
                                                const base::Closure& task,
                                                base::TimeDelta delay) override;
  [[nodiscard]] bool PostNonNestableDelayedTask(const base::Location& from_here,
                                                const base::Closure& task,
                                                int64_t delay_ms) override;

 private:
  ~SetupThreadMessageLoopProxy() override;

  const SetupThread::ID identifier_;
};

}  // namespace setup

#endif  // TAMBERSETUP_SETUP_THREAD_H_
