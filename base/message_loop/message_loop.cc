#include "base/message_loop/message_loop.h"

#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/message_loop/loop_pump_default.h"
#include "base/message_loop/loop_pump_ui.h"
#include "base/message_loop/message_loop_proxy_impl.h"
#include "base/threading/thread_slot.h"

namespace base {

namespace {

// Each thread's current loop. Never destroyed: loops may end after the at-exit manager.
LazyInstance<ThreadSlot>::Leaky g_current_loop;

// Destroying a task may post another; a chain longer than this is abandoned.
constexpr int kMaxDeletePasses = 100;

}  // namespace

MessageLoop::MessageLoop(Type type) : type_(type) {
  ASSERT_DEBUG(!current()) << "should only have one message loop per thread";
  g_current_loop.Get().Set(this);
  proxy_ = RefPtr<MessageLoopProxyImpl>(new MessageLoopProxyImpl(this));
  ASSERT_ALWAYS(type_ != TYPE_IO) << "no completion-port pump in this program";
  if (type_ == TYPE_UI) {
    pump_ = RefPtr<LoopPump>(new UiLoopPump());
  } else {
    pump_ = RefPtr<LoopPump>(new DefaultLoopPump());
  }
}

MessageLoop::~MessageLoop() {
  ASSERT_DEBUG_EQ(this, current());
  ASSERT_DEBUG(!state_);

  bool did_work = false;
  for (int pass = 0; pass < kMaxDeletePasses; ++pass) {
    DeletePendingTasks();
    ReloadWorkQueue();
    did_work = DeletePendingTasks();
    if (!did_work) break;
  }
  ASSERT_DEBUG(!did_work);

  proxy_->WillDestroyCurrentMessageLoop();
  proxy_ = nullptr;

  g_current_loop.Get().Set(nullptr);
}

MessageLoop* MessageLoop::current() {
  return static_cast<MessageLoop*>(g_current_loop.Get().Get());
}

void MessageLoop::PostTask(const Location& from_here, Closure task) {
  AddToIncomingQueue(QueuedTask(from_here, std::move(task), TimeTicks(), true));
}

void MessageLoop::PostDelayedTask(const Location& from_here, Closure task, int64_t delay_ms) {
  ASSERT_DEBUG_GE(delay_ms, 0) << "delay should not be negative";
  TimeTicks run_time;
  if (delay_ms > 0) run_time = TimeTicks::Now() + TimeDelta::FromMilliseconds(delay_ms);
  AddToIncomingQueue(QueuedTask(from_here, std::move(task), run_time, true));
}

void MessageLoop::PostNonNestableTask(const Location& from_here, Closure task) {
  AddToIncomingQueue(QueuedTask(from_here, std::move(task), TimeTicks(), false));
}

void MessageLoop::PostNonNestableDelayedTask(const Location& from_here, Closure task,
                                             int64_t delay_ms) {
  ASSERT_DEBUG_GE(delay_ms, 0) << "delay should not be negative";
  TimeTicks run_time;
  if (delay_ms > 0) run_time = TimeTicks::Now() + TimeDelta::FromMilliseconds(delay_ms);
  AddToIncomingQueue(QueuedTask(from_here, std::move(task), run_time, false));
}

void MessageLoop::AddToIncomingQueue(QueuedTask pending) {
  ASSERT_DEBUG(!pending.task.is_null());
  RefPtr<LoopPump> pump;
  {
    AutoLock hold(incoming_queue_lock_);
    bool was_empty = incoming_queue_.empty();
    incoming_queue_.push_back(std::move(pending));
    // A non-empty queue means a wake-up is already on its way.
    if (!was_empty) return;
    pump = pump_;
  }
  // Outside the lock: the pump may take locks of its own.
  pump->WakeForWork();
}

void MessageLoop::Run() {
  RunState state{state_ ? state_->run_depth + 1 : 1, false};
  RunState* previous = state_;
  state_ = &state;
  pump_->Run(this);
  state_ = previous;
}

void MessageLoop::Quit() {
  ASSERT_DEBUG_EQ(this, current());
  if (!state_) {
    NOT_REACHED() << "Must be inside Run to call Quit";
    return;
  }
  state_->quit_received = true;
}

void MessageLoop::SetNestableTasksAllowed(bool allowed) {
  if (nestable_tasks_allowed_ == allowed) return;
  nestable_tasks_allowed_ = allowed;
  // Work skipped while tasks were not allowed must be looked at again.
  if (allowed) pump_->WakeForWork();
}

void MessageLoop::set_thread_name(const std::string& name) {
  ASSERT_DEBUG(thread_name_.empty()) << "Should not rename this thread!";
  thread_name_ = name;
}

RefPtr<MessageLoopProxy> MessageLoop::message_loop_proxy() const {
  return RefPtr<MessageLoopProxy>(proxy_.get());
}

void MessageLoop::ReloadWorkQueue() {
  if (!work_queue_.empty()) return;
  AutoLock hold(incoming_queue_lock_);
  if (incoming_queue_.empty()) return;
  incoming_queue_.swap(work_queue_);
}

bool MessageLoop::RunReadyWork() {
  if (!nestable_tasks_allowed_) return false;
  for (;;) {
    ReloadWorkQueue();
    if (work_queue_.empty()) return false;

    QueuedTask pending = std::move(work_queue_.front());
    work_queue_.pop_front();
    if (pending.delayed_run_time.is_null()) {
      if (RunOrDefer(pending)) return true;
      continue;
    }
    const int sequence_num = next_sequence_num_;
    next_sequence_num_ = static_cast<int>(static_cast<unsigned>(next_sequence_num_) + 1u);
    pending.sequence_num = sequence_num;
    const TimeTicks run_time = pending.delayed_run_time;
    delayed_work_queue_.push(std::move(pending));
    // Told only when the new task is the next one due. Matched by sequence number, which
    // is unique, rather than by the task, which may be a copy of one already queued.
    if (delayed_work_queue_.top().sequence_num == sequence_num) pump_->WakeAt(run_time);
  }
}

bool MessageLoop::RunDueDelayedWork(TimeTicks& next_time) {
  if (!nestable_tasks_allowed_ || delayed_work_queue_.empty()) {
    recent_time_ = next_time = TimeTicks();
    return false;
  }

  const TimeTicks run_time = delayed_work_queue_.top().delayed_run_time;
  // The clock is read only when the cached time says nothing is due yet.
  if (run_time > recent_time_) {
    recent_time_ = TimeTicks::Now();
    if (run_time > recent_time_) {
      next_time = run_time;
      return false;
    }
  }

  QueuedTask pending = delayed_work_queue_.top();
  delayed_work_queue_.pop();
  if (!delayed_work_queue_.empty()) next_time = delayed_work_queue_.top().delayed_run_time;
  return RunOrDefer(pending);
}

bool MessageLoop::RunIdleWork() {
  if (state_->run_depth == 1 && !deferred_non_nestable_work_queue_.empty()) {
    QueuedTask pending = std::move(deferred_non_nestable_work_queue_.front());
    deferred_non_nestable_work_queue_.pop_front();
    RunTask(pending);
    return true;
  }
  if (state_->quit_received) pump_->Quit();
  return false;
}

bool MessageLoop::RunOrDefer(QueuedTask& pending) {
  if (pending.nestable || !state_ || state_->run_depth == 1) {
    RunTask(pending);
    return true;
  }
  deferred_non_nestable_work_queue_.push_back(std::move(pending));
  return false;
}

void MessageLoop::RunTask(const QueuedTask& pending) {
  ASSERT_DEBUG(nestable_tasks_allowed_);
  // While it runs, a modal loop inside the task that dispatches the pump's messages finds
  // tasks not allowed and runs nothing.
  nestable_tasks_allowed_ = false;
  pending.task.Run();
  nestable_tasks_allowed_ = true;
}

bool MessageLoop::DeletePendingTasks() {
  bool did_work = !work_queue_.empty();
  while (!work_queue_.empty()) {
    QueuedTask pending = std::move(work_queue_.front());
    work_queue_.pop_front();
    if (!pending.delayed_run_time.is_null()) {
      // Dropped below with the rest of the delayed queue.
      delayed_work_queue_.push(std::move(pending));
    }
  }
  did_work |= !deferred_non_nestable_work_queue_.empty();
  while (!deferred_non_nestable_work_queue_.empty()) {
    deferred_non_nestable_work_queue_.pop_front();
  }
  did_work |= !delayed_work_queue_.empty();
  while (!delayed_work_queue_.empty()) delayed_work_queue_.pop();
  return did_work;
}

}  // namespace base
