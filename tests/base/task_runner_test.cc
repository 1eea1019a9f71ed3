/*
 * Checks PostTaskAndReply from a loop on the test thread to a Thread's message loop proxy. DoTask
 * runs on the target thread and DoReply on the posting thread, where it quits the test's loop.
 * TaskState's destructor records when and where the task's bound state is released. The Journal
 * collects the events and thread ids, which the tests compare once the loops have stopped.
 */
#include "base/task_runner.h"

#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// What happened, in order, seen from the threads involved.
struct Journal {
  std::vector<std::string> events;  // appended by one thread at a time (task, then reply)
  DWORD task_thread = 0;
  // Set by TaskState's destructor to the thread that dropped the last reference.
  DWORD task_state_released_on = 0;
  DWORD reply_thread = 0;
};

class TaskState : public RefCountedThreadSafe<TaskState> {
 public:
  explicit TaskState(Journal* journal) : journal_(journal) {}

 private:
  // Lets the ref-count traits call the private destructor.
  friend struct DefaultRefCountedThreadSafeTraits<TaskState>;
  ~TaskState() {
    journal_->task_state_released_on = ::GetCurrentThreadId();
    journal_->events.push_back("task state released");
  }
  Journal* journal_;
};

// The unnamed TaskState* argument only keeps the bound RefPtr alive inside the task.
void DoTask(Journal* journal, TaskState*) {
  ::Sleep(5);  // a reply that did not wait for the task would overtake it here
  journal->task_thread = ::GetCurrentThreadId();
  journal->events.push_back("task returned");
}

void DoReply(Journal* journal) {
  journal->reply_thread = ::GetCurrentThreadId();
  journal->events.push_back("reply");
  // Ends loop.Run in the test; the reply is the only thing that stops it.
  MessageLoop::current()->Quit();
}

TEST(PostTaskAndReplyTest, ReplyRunsOnPostingThreadAfterTaskAndItsStateAreGone) {
  struct LoopCase {
    const char* name;
    MessageLoop::Type type;
  } cases[] = {{"default loops", MessageLoop::TYPE_DEFAULT}, {"ui loops", MessageLoop::TYPE_UI}};
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLoop loop(c.type);
    Thread target("reply_target");
    ASSERT_TRUE(target.StartWithSettings(ThreadSettings(c.type, 0)));
    const DWORD target_id = target.thread_id();
    Journal journal;
    RefPtr<MessageLoopProxy> runner = target.message_loop()->message_loop_proxy();
    ASSERT_TRUE(runner->PostTaskAndReply(
        FROM_HERE, Bind(&DoTask, &journal, RefPtr<TaskState>(new TaskState(&journal))),
        Bind(&DoReply, &journal)));
    // The reply is posted back to this loop, so the loop must run here until DoReply quits it.
    loop.Run();
    target.Stop();

    EXPECT_EQ(target_id, journal.task_thread);
    EXPECT_EQ(::GetCurrentThreadId(), journal.reply_thread);
    EXPECT_EQ(::GetCurrentThreadId(), journal.task_state_released_on);
    // The state is released before the reply runs, and on the posting thread rather than the
    // target.
    EXPECT_EQ((std::vector<std::string>{"task returned", "task state released", "reply"}),
              journal.events);
  }
}

TEST(PostTaskAndReplyTest, RefusedPostRunsNothingAndReleasesBoth) {
  MessageLoop loop;
  RefPtr<MessageLoopProxy> gone;
  {
    // The thread is stopped and destroyed at the end of this block, while the proxy survives it.
    Thread target("gone");
    ASSERT_TRUE(target.Start());
    gone = target.message_loop()->message_loop_proxy();
  }
  Journal journal;
  EXPECT_FALSE(gone->PostTaskAndReply(
      FROM_HERE, Bind(&DoTask, &journal, RefPtr<TaskState>(new TaskState(&journal))),
      Bind(&DoReply, &journal)));
  // Neither function ran, and the bound TaskState was released right away on this thread.
  EXPECT_EQ((std::vector<std::string>{"task state released"}), journal.events);
  EXPECT_EQ(::GetCurrentThreadId(), journal.task_state_released_on);
}

}  // namespace
}  // namespace base
