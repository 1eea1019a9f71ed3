/*
 * Forwards tasks from any thread to one MessageLoop and refuses them once the loop is gone. Every
 * post and thread check reads target_message_loop_ under lock_, and WillDestroyCurrentMessageLoop
 * clears it under the same lock, so a post either reaches a live loop or returns false. OnDestruct
 * decides on which thread the last reference's deletion happens.
 */
#include "base/message_loop/message_loop_proxy_impl.h"

#include "base/bind.h"
#include "base/message_loop/message_loop.h"

namespace base {

namespace {

// The deletion runs when the bound state dies on the loop's thread, whether the task ran
// or the loop discarded it.
void DeleteWithTask(const MessageLoopProxyImpl*) {}

}  // namespace

MessageLoopProxyImpl::MessageLoopProxyImpl(MessageLoop* target) : target_message_loop_(target) {}

bool MessageLoopProxyImpl::PostDelayedTask(const Location& from_here, const Closure& task,
                                           int64_t delay_ms) {
  return PostDelayedTask(from_here, task, TimeDelta::FromMilliseconds(delay_ms));
}

bool MessageLoopProxyImpl::PostDelayedTask(const Location& from_here, const Closure& task,
                                           TimeDelta delay) {
  return PostTaskHelper(from_here, task, delay, true);
}

bool MessageLoopProxyImpl::PostNonNestableDelayedTask(const Location& from_here,
                                                      const Closure& task, int64_t delay_ms) {
  return PostNonNestableDelayedTask(from_here, task, TimeDelta::FromMilliseconds(delay_ms));
}

bool MessageLoopProxyImpl::PostNonNestableDelayedTask(const Location& from_here,
                                                      const Closure& task, TimeDelta delay) {
  return PostTaskHelper(from_here, task, delay, false);
}

bool MessageLoopProxyImpl::BelongsToCurrentThread() const {
  AutoLock hold(lock_);
  // A null target means the loop has been destroyed, so no thread owns this runner any longer.
  return target_message_loop_ && target_message_loop_ == MessageLoop::current();
}

bool MessageLoopProxyImpl::PostTaskHelper(const Location& from_here, const Closure& task,
                                          TimeDelta delay, bool nestable) {
  // Rounded up so that a positive delay below one millisecond, say 0.3 ms, becomes 1 ms rather
  // than 0, which the loop would run at once.
  const int64_t delay_ms = delay.InMillisecondsRoundedUp();
  AutoLock hold(lock_);
  // The loop cannot finish its destruction while the lock is held.
  if (!target_message_loop_) return false;
  if (nestable) {
    target_message_loop_->PostDelayedTask(from_here, task, delay_ms);
  } else {
    target_message_loop_->PostNonNestableDelayedTask(from_here, task, delay_ms);
  }
  return true;
}

void MessageLoopProxyImpl::WillDestroyCurrentMessageLoop() {
  AutoLock hold(lock_);
  target_message_loop_ = nullptr;
}

void MessageLoopProxyImpl::OnDestruct() const {
  {
    AutoLock hold(lock_);
    // When another thread drops the last reference while the loop lives, the object becomes the
    // owned argument of a non-nestable task and is deleted on the loop's thread. On the loop's own
    // thread, or once the loop is gone, it is deleted right here.
    if (target_message_loop_ && target_message_loop_ != MessageLoop::current()) {
      target_message_loop_->PostNonNestableTask(
          FROM_HERE_WITH_FUNCTION("base::MessageLoopProxyImpl::OnDestruct"),
          Bind(&DeleteWithTask, Owned(this)));
      return;
    }
  }
  delete this;
}

}  // namespace base
