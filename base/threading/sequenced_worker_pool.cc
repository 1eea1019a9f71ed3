#include "base/threading/sequenced_worker_pool.h"

#include "base/bind.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

// Deletion happens when the bound state dies on the constructor's thread.
void DeleteWithTask(const SequencedWorkerPool*) {}

}  // namespace

// The pool's shared state. With no posting, no worker ever exists, so the conditions are
// waited on only by Shutdown.
class SequencedWorkerPool::Inner {
 public:
  Inner(size_t max_threads, const std::string& thread_name_prefix)
      : has_work_cv_(&lock_),
        is_idle_cv_(&lock_),
        can_shutdown_cv_(&lock_),
        max_threads_(max_threads),
        thread_name_prefix_(thread_name_prefix) {}

  bool PostTask() {
    AutoLock hold(lock_);
    // Workers are never started; a task could not run.
    return false;
  }

  void Shutdown() {
    AutoLock hold(lock_);
    if (shutdown_called_) return;
    shutdown_called_ = true;
    // Workers waiting for work see the flag and leave.
    has_work_cv_.Broadcast();
    while (!CanShutdown()) can_shutdown_cv_.Wait();
  }

  size_t max_threads() const { return max_threads_; }
  const std::string& thread_name_prefix() const { return thread_name_prefix_; }

 private:
  // Under lock_.
  bool CanShutdown() const {
    return blocking_shutdown_tasks_pending_or_running_ == 0 && threads_being_created_ == 0;
  }

  Lock lock_;
  ConditionVariable has_work_cv_;
  ConditionVariable is_idle_cv_;
  ConditionVariable can_shutdown_cv_;
  const size_t max_threads_;
  const std::string thread_name_prefix_;
  int blocking_shutdown_tasks_pending_or_running_ = 0;
  int threads_being_created_ = 0;
  bool shutdown_called_ = false;
};

SequencedWorkerPool::SequencedWorkerPool(size_t max_threads, const std::string& thread_name_prefix)
    : constructor_message_loop_(MessageLoop::current()
                                    ? MessageLoop::current()->message_loop_proxy()
                                    : nullptr),
      inner_(std::make_unique<Inner>(max_threads, thread_name_prefix)) {
  ASSERT_DEBUG(constructor_message_loop_);
}

SequencedWorkerPool::~SequencedWorkerPool() = default;

bool SequencedWorkerPool::PostDelayedTask(const Location&, const Closure&, TimeDelta) {
  return inner_->PostTask();
}

bool SequencedWorkerPool::PostDelayedTask(const Location&, const Closure&, int64_t) {
  return inner_->PostTask();
}

bool SequencedWorkerPool::BelongsToCurrentThread() const {
  // No worker thread exists.
  return false;
}

void SequencedWorkerPool::Shutdown() {
  if (constructor_message_loop_) ASSERT_DEBUG(constructor_message_loop_->BelongsToCurrentThread());
  inner_->Shutdown();
}

size_t SequencedWorkerPool::max_threads() const { return inner_->max_threads(); }

const std::string& SequencedWorkerPool::thread_name_prefix() const {
  return inner_->thread_name_prefix();
}

void SequencedWorkerPool::OnDestruct() const {
  if (constructor_message_loop_ && !constructor_message_loop_->BelongsToCurrentThread()) {
    // If the constructor's loop has gone, the task is refused and its bound state, the
    // pool with it, dies here.
    static_cast<void>(constructor_message_loop_->PostNonNestableTask(
        FROM_HERE_WITH_FUNCTION("base::SequencedWorkerPool::OnDestruct"),
        Bind(&DeleteWithTask, Owned(this))));
    return;
  }
  delete this;
}

}  // namespace base
