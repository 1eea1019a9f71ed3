#ifndef BASE_TASK_RUNNER_H_
#define BASE_TASK_RUNNER_H_

#include <cstdint>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/time/tick_time.h"

namespace base {

class TaskRunner;

// The last release of a runner goes through OnDestruct, so a runner can have itself
// deleted on its own thread.
struct TaskRunnerTraits {
  static void Destruct(const TaskRunner* runner);
};

// Something that runs posted tasks. Posting is allowed from any thread; a false result
// means the task was refused (its bound state is released at once).
class TaskRunner : public RefCountedThreadSafe<TaskRunner, TaskRunnerTraits> {
 public:
  [[nodiscard]] virtual bool PostDelayedTask(const Location& from_here, const Closure& task,
                                             TimeDelta delay) = 0;
  [[nodiscard]] virtual bool PostDelayedTask(const Location& from_here, const Closure& task,
                                             int64_t delay_ms) = 0;
  // Whether tasks of this runner run on the calling thread.
  virtual bool BelongsToCurrentThread() const = 0;

  [[nodiscard]] bool PostTask(const Location& from_here, const Closure& task) {
    return PostDelayedTask(from_here, task, int64_t{0});
  }

  // Runs `task` on this runner, then `reply` on the calling thread, which must have a
  // MessageLoop. The task's bound state is released on the calling thread just before the
  // reply runs. False (and nothing runs) when this runner refuses the task.
  [[nodiscard]] bool PostTaskAndReply(const Location& from_here, Closure task, Closure reply);

 protected:
  friend struct TaskRunnerTraits;

  TaskRunner() = default;
  virtual ~TaskRunner() = default;
  // Default: delete at once, on whatever thread released the last reference.
  virtual void OnDestruct() const;
};

// Runs tasks one at a time, in order.
class SequencedTaskRunner : public TaskRunner {
 public:
  using TaskRunner::PostDelayedTask;

  // Not run by a nested loop: such a task waits until the loop is back at its outermost run.
  [[nodiscard]] virtual bool PostNonNestableDelayedTask(const Location& from_here,
                                                        const Closure& task, TimeDelta delay) = 0;
  [[nodiscard]] virtual bool PostNonNestableDelayedTask(const Location& from_here,
                                                        const Closure& task, int64_t delay_ms) = 0;

  [[nodiscard]] bool PostNonNestableTask(const Location& from_here, const Closure& task) {
    return PostNonNestableDelayedTask(from_here, task, int64_t{0});
  }
};

// Runs tasks on one thread.
class SingleThreadTaskRunner : public SequencedTaskRunner {};

}  // namespace base

#endif  // BASE_TASK_RUNNER_H_
