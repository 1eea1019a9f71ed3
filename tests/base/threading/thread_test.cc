/*
 * Exercises Thread's lifecycle. Start returns only after Init, and tasks run on the new thread.
 * Stop runs the pending immediate tasks and CleanUp, then clears the loop, runner and id. Other
 * tests cover a loop that quits itself, delayed tasks dropped at Stop, and stopping and restarting
 * a thread.
 */
#include "base/threading/thread.h"

#include <atomic>

#include "base/bind.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class InitRecordingThread : public Thread {
 public:
  InitRecordingThread() : Thread("init_recording") {}
  // Stop runs here so the thread has ended before this object's members and overrides go away.
  ~InitRecordingThread() override { Stop(); }

  std::atomic<bool> init_done{false};
  std::atomic<bool> clean_up_done{false};
  MessageLoop* loop_seen_in_init = nullptr;

 protected:
  void Init() override {
    ::Sleep(10);  // a Start that did not wait for Init would return during this
    // Recorded to check that Init already sees the thread's own message loop.
    loop_seen_in_init = MessageLoop::current();
    init_done = true;
  }
  void CleanUp() override { clean_up_done = true; }
};

void RecordThread(DWORD* id) { *id = ::GetCurrentThreadId(); }

TEST(ThreadTest, StartReturnsAfterInitAndTasksRunOnTheNewThread) {
  InitRecordingThread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.init_done);
  ASSERT_NE(nullptr, thread.message_loop());
  EXPECT_EQ(thread.message_loop(), thread.loop_seen_in_init);
  EXPECT_EQ("init_recording", thread.message_loop()->thread_name());
  EXPECT_EQ(MessageLoop::TYPE_DEFAULT, thread.message_loop()->type());

  DWORD ran_on = 0;
  thread.message_loop()->PostTask(FROM_HERE, Bind(&RecordThread, &ran_on));
  const DWORD thread_id = thread.thread_id();
  // Stop runs the posted task first, so ran_on is set by the time it returns.
  thread.Stop();
  EXPECT_NE(0u, thread_id);
  EXPECT_NE(::GetCurrentThreadId(), thread_id);
  EXPECT_EQ(thread_id, ran_on);
  EXPECT_TRUE(thread.clean_up_done);
  EXPECT_EQ(nullptr, thread.message_loop());
  EXPECT_EQ(nullptr, thread.task_runner());
  EXPECT_EQ(0u, thread.thread_id());
}

void QuitCurrentLoop() { MessageLoop::current()->Quit(); }
void Nothing() {}

// A loop that a task of its own quits ends the thread before Stop: the thread's runner
// then refuses tasks, and Stop, which posts its quit through that runner, still returns.
TEST(ThreadTest, LoopQuitFromInsideRefusesTasksAndStillStops) {
  Thread thread("quits_itself");
  ASSERT_TRUE(thread.Start());
  RefPtr<MessageLoopProxy> runner = thread.task_runner();
  ASSERT_TRUE(runner->PostTask(FROM_HERE, Bind(&QuitCurrentLoop)));
  const DWORD start = ::GetTickCount();
  // Keeps posting until the runner refuses, which happens once the quit task has ended the loop;
  // the 5-second bound catches a loop that never ends.
  while (runner->PostTask(FROM_HERE, Bind(&Nothing))) {
    ASSERT_LT(::GetTickCount() - start, 5000u) << "the loop did not end";
    ::Sleep(1);
  }

  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(nullptr, thread.task_runner());
  EXPECT_EQ(nullptr, thread.message_loop());
}

struct Drain {
  std::atomic<int> ran{0};
  bool delayed_ran = false;
};

// Each first-generation task posts one follow-up with repost false, so 1000 posted tasks make
// exactly 2000 runs.
void CountAndRepost(Drain* drain, bool repost) {
  ++drain->ran;
  if (repost) MessageLoop::current()->PostTask(FROM_HERE, Bind(&CountAndRepost, drain, false));
}
void SetFlag(bool* flag) { *flag = true; }

TEST(ThreadTest, StopRunsEveryImmediateTaskAndDropsDelayedOnes) {
  struct Case {
    const char* name;
    MessageLoop::Type type;
  } cases[] = {{"default loop", MessageLoop::TYPE_DEFAULT}, {"ui loop", MessageLoop::TYPE_UI}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Thread thread("drain");
    ASSERT_TRUE(thread.StartWithSettings(ThreadSettings(c.type, 0)));
    Drain drain;
    thread.message_loop()->PostDelayedTask(FROM_HERE, Bind(&SetFlag, &drain.delayed_ran),
                                           3600 * 1000);
    for (int i = 0; i < 1000; ++i) {
      thread.message_loop()->PostTask(FROM_HERE, Bind(&CountAndRepost, &drain, true));
    }
    thread.Stop();
    // Each task posted one more while the thread was stopping; those ran too.
    EXPECT_EQ(2000, drain.ran.load());
    EXPECT_FALSE(drain.delayed_ran);
    EXPECT_FALSE(thread.IsRunning());
  }
}

TEST(ThreadTest, StopOfNeverStartedThreadReturnsAtOnceAndThreadCanRestart) {
  Thread thread("restart");
  // Stop and StopSoon on a thread that never started must return without effect.
  thread.Stop();
  thread.StopSoon();
  EXPECT_FALSE(thread.IsRunning());

  // Two rounds show that a stopped thread can be started again and runs tasks each time.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(thread.Start());
    DWORD ran_on = 0;
    thread.message_loop()->PostTask(FROM_HERE, Bind(&RecordThread, &ran_on));
    thread.Stop();
    EXPECT_NE(0u, ran_on);
  }
}

}  // namespace
}  // namespace base
