#include "base/task_runner.h"

#include <memory>
#include <utility>

#include "base/bind.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"

namespace base {

namespace {

// Carries a task and its reply there and back. Owned by the posted task that carries it at
// the moment, so a task dropped unrun (a loop that ended, a refused post) frees it.
class PostTaskAndReplyRelay {
 public:
  PostTaskAndReplyRelay(const Location& from_here, RefPtr<MessageLoopProxy> origin, Closure task,
                        Closure reply)
      : from_here_(from_here),
        origin_(std::move(origin)),
        task_(std::move(task)),
        reply_(std::move(reply)) {}

  // On the target thread.
  static void RunTaskAndPostReply(std::unique_ptr<PostTaskAndReplyRelay>& relay) {
    relay->task_.Run();
    // The reply task takes the relay over; if the origin refuses it, the relay dies here.
    RefPtr<MessageLoopProxy> origin = relay->origin_;
    Location from_here = relay->from_here_;
    static_cast<void>(
        origin->PostTask(from_here, Bind(&RunReplyAndSelfDestruct, std::move(relay))));
  }

 private:
  // On the origin thread. The relay (reply, origin) is destroyed with this task's bound
  // state, right after it ran.
  static void RunReplyAndSelfDestruct(std::unique_ptr<PostTaskAndReplyRelay>& relay) {
    // The task's bound state dies here, on the posting thread, before the reply runs.
    relay->task_.Reset();
    relay->reply_.Run();
  }

  Location from_here_;
  RefPtr<MessageLoopProxy> origin_;
  Closure task_;
  Closure reply_;
};

}  // namespace

void TaskRunnerTraits::Destruct(const TaskRunner* runner) { runner->OnDestruct(); }

void TaskRunner::OnDestruct() const { delete this; }

bool TaskRunner::PostTaskAndReply(const Location& from_here, Closure task, Closure reply) {
  ASSERT_DEBUG(!task.is_null()) << from_here.function_name();
  ASSERT_DEBUG(!reply.is_null()) << from_here.function_name();
  MessageLoop* origin = MessageLoop::current();
  ASSERT_DEBUG(origin) << "PostTaskAndReply needs a message loop on the posting thread";
  if (!origin) return false;
  auto relay = std::make_unique<PostTaskAndReplyRelay>(from_here, origin->message_loop_proxy(),
                                                       std::move(task), std::move(reply));
  return PostTask(from_here,
                  Bind(&PostTaskAndReplyRelay::RunTaskAndPostReply, std::move(relay)));
}

}  // namespace base
