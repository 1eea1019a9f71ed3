#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_IMPL_H_
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_IMPL_H_

#include "base/message_loop/message_loop_proxy.h"
#include "base/synchronization/lock.h"

namespace base {

class MessageLoop;
template <typename T>
class OwnedWrapper;

// The runner that a MessageLoop makes for itself. It forwards posts to its loop while the
// loop lives and refuses them after. When released last on another thread, it has itself
// deleted on the loop's thread.
class MessageLoopProxyImpl : public MessageLoopProxy {
 public:
  using MessageLoopProxy::PostDelayedTask;
  using MessageLoopProxy::PostNonNestableDelayedTask;

  [[nodiscard]] bool PostDelayedTask(const Location& from_here, const Closure& task,
                                     TimeDelta delay) override;
  [[nodiscard]] bool PostDelayedTask(const Location& from_here, const Closure& task,
                                     int64_t delay_ms) override;
  bool BelongsToCurrentThread() const override;
  [[nodiscard]] bool PostNonNestableDelayedTask(const Location& from_here, const Closure& task,
                                                TimeDelta delay) override;
  [[nodiscard]] bool PostNonNestableDelayedTask(const Location& from_here, const Closure& task,
                                                int64_t delay_ms) override;

 protected:
  void OnDestruct() const override;

 private:
  friend class MessageLoop;
  friend class OwnedWrapper<const MessageLoopProxyImpl>;

  explicit MessageLoopProxyImpl(MessageLoop* target);
  ~MessageLoopProxyImpl() override = default;

  // Called by the loop as it is destroyed.
  void WillDestroyCurrentMessageLoop();
  [[nodiscard]] bool PostTaskHelper(const Location& from_here, const Closure& task,
                                    TimeDelta delay, bool nestable);

  mutable Lock lock_;
  MessageLoop* target_message_loop_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_IMPL_H_
