#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_

#include <cstdint>
#include <deque>
#include <queue>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/loop_pump.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_time.h"

namespace base {

class MessageLoopProxy;
class MessageLoopProxyImpl;

// One unit of queued work.
struct QueuedTask {
  QueuedTask(const Location& posted_from, Closure task, TimeTicks delayed_run_time, bool nestable)
      : delayed_run_time(delayed_run_time),
        task(std::move(task)),
        posted_from(posted_from),
        nestable(nestable) {}

  // Ordering of the delayed queue: true when `a` is due after `b`. Equal times go by
  // sequence number, compared by signed difference so the order survives its wrap.
  static bool RunsAfter(const QueuedTask& a, const QueuedTask& b) {
    if (a.delayed_run_time != b.delayed_run_time) return a.delayed_run_time > b.delayed_run_time;
    return static_cast<int32_t>(static_cast<uint32_t>(a.sequence_num) -
                                static_cast<uint32_t>(b.sequence_num)) > 0;
  }

  TimeTicks delayed_run_time;  // zero for an immediate task
  Closure task;
  Location posted_from;
  int sequence_num = 0;  // given when the task enters the delayed queue
  bool nestable;
};

// The task queue of one thread. Tasks are posted from any thread and run one at a time on
// the loop's thread: immediate ones in posting order, delayed ones when due. The pump
// decides how the thread waits in between.
class MessageLoop : private LoopPump::Delegate {
 public:
  enum Type {
    TYPE_DEFAULT = 0,
    TYPE_UI = 1,
    TYPE_IO = 2,  // not supported: there is no completion-port pump
  };

  // On the thread that will run it; becomes the thread's current loop.
  explicit MessageLoop(Type type = TYPE_DEFAULT);
  // On the loop's thread, outside Run. Pending tasks are released unrun.
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The calling thread's loop, or null.
  static MessageLoop* current();

  // Any thread. A delay of 0 (or less) is immediate. Non-nestable tasks wait until the
  // loop is back at its outermost run.
  void PostTask(const Location& from_here, Closure task);
  void PostDelayedTask(const Location& from_here, Closure task, int64_t delay_ms);
  void PostNonNestableTask(const Location& from_here, Closure task);
  void PostNonNestableDelayedTask(const Location& from_here, Closure task, int64_t delay_ms);

  // Runs tasks until Quit; may be nested inside a task.
  void Run();
  // Inside Run: the innermost run returns as soon as it finds no ready work.
  void Quit();

  // Whether the pump may run a task now. Cleared while a task runs; a task that runs a
  // nested loop of its own sets it (ScopedNestableTaskAllower) to let tasks run there.
  void SetNestableTasksAllowed(bool allowed);
  bool NestableTasksAllowed() const { return nestable_tasks_allowed_; }
  bool IsNested() const { return state_ && state_->run_depth > 1; }

  // While set, a UI pump takes only paint and timer messages between tasks.
  void set_os_modal_loop(bool os_modal) { os_modal_loop_ = os_modal; }
  bool os_modal_loop() const { return os_modal_loop_; }

  // Set once, like the name of the thread.
  void set_thread_name(const std::string& name);
  const std::string& thread_name() const { return thread_name_; }

  Type type() const { return type_; }
  // The loop's own runner: refuses posts once the loop is gone.
  RefPtr<MessageLoopProxy> message_loop_proxy() const;
  MessageLoopProxyImpl* proxy_impl() const { return proxy_.get(); }

 private:
  struct RunState {
    int run_depth;
    bool quit_received;
  };

  using TaskQueue = std::deque<QueuedTask>;
  struct RunsAfterOrder {
    bool operator()(const QueuedTask& a, const QueuedTask& b) const {
      return QueuedTask::RunsAfter(a, b);
    }
  };
  using DelayedTaskQueue = std::priority_queue<QueuedTask, std::vector<QueuedTask>, RunsAfterOrder>;

  // LoopPump::Delegate
  bool RunReadyWork() override;
  bool RunDueDelayedWork(TimeTicks& next_time) override;
  bool RunIdleWork() override;
  bool InOsModalLoop() const override { return os_modal_loop_; }

  void AddToIncomingQueue(QueuedTask pending);
  void ReloadWorkQueue();
  // Runs the task now if it may run at this depth, else defers it; true when it ran.
  bool RunOrDefer(QueuedTask& pending);
  void RunTask(const QueuedTask& pending);
  void AddToDelayedQueue(QueuedTask pending);
  // Drops every queued task; true when there was any.
  bool DeletePendingTasks();

  const Type type_;
  TaskQueue work_queue_;
  DelayedTaskQueue delayed_work_queue_;
  TimeTicks recent_time_;
  TaskQueue deferred_non_nestable_work_queue_;
  RefPtr<LoopPump> pump_;
  bool nestable_tasks_allowed_ = true;
  bool os_modal_loop_ = false;
  std::string thread_name_;
  TaskQueue incoming_queue_;
  Lock incoming_queue_lock_;
  RunState* state_ = nullptr;
  int next_sequence_num_ = 0;
  RefPtr<MessageLoopProxyImpl> proxy_;
};

// Lets tasks run in a nested loop (a nested Run, a modal dialog) for the life of the scope.
class ScopedNestableTaskAllower {
 public:
  explicit ScopedNestableTaskAllower(MessageLoop* loop)
      : loop_(loop), old_state_(loop->NestableTasksAllowed()) {
    loop_->SetNestableTasksAllowed(true);
  }
  ~ScopedNestableTaskAllower() { loop_->SetNestableTasksAllowed(old_state_); }
  ScopedNestableTaskAllower(const ScopedNestableTaskAllower&) = delete;
  ScopedNestableTaskAllower& operator=(const ScopedNestableTaskAllower&) = delete;

 private:
  MessageLoop* loop_;
  bool old_state_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_
