#include "TamberSetup/setup_thread_impl.h"

#include <atomic>

#include "TamberSetup/setup_main_loop.h"
#include "TamberSetup/setup_thread.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace setup {
namespace {

void Signal(base::WaitableEvent* event) { event->Signal(); }

void RecordPost(SetupThread::ID target, std::atomic<int>* result, base::WaitableEvent* done) {
  *result = SetupThread::PostTask(target, FROM_HERE, base::Bind(&Signal, base::Unretained(done))) ? 1 : 0;
}

class SetupThreadTest : public ::testing::Test {
 protected:
  base::CommandLine command_line_;
};

TEST_F(SetupThreadTest, PostsFollowTheLifeOfTheThreads) {
  SetupMainLoop main_loop{RunnerParams(command_line_)};
  main_loop.StartMainLoop();

  base::WaitableEvent ran(false, false);
  EXPECT_FALSE(SetupThread::PostTask(SetupThread::DISPATCH, FROM_HERE,
                                     base::Bind(&Signal, base::Unretained(&ran))));

  // A proxy made before its thread runs posts once the thread is registered and running.
  base::RefPtr<SetupThreadMessageLoopProxy> file_proxy =
      base::MakeRefCounted<SetupThreadMessageLoopProxy>(SetupThread::FILE);
  EXPECT_FALSE(file_proxy->PostTask(FROM_HERE, base::Bind(&Signal, base::Unretained(&ran))));
  ASSERT_TRUE(main_loop.StartNamedThreads());
  EXPECT_TRUE(file_proxy->PostTask(FROM_HERE, base::Bind(&Signal, base::Unretained(&ran))));
  EXPECT_TRUE(ran.TimedWait(5000 * 1000));
  EXPECT_TRUE(SetupThread::PostTask(SetupThread::DISPATCH, FROM_HERE,
                                    base::Bind(&Signal, base::Unretained(&ran))));
  EXPECT_TRUE(ran.TimedWait(5000 * 1000));

  SetupThread::ID id = SetupThread::ID_COUNT;
  EXPECT_TRUE(SetupThread::IdentifyCurrentThread(&id));
  EXPECT_EQ(SetupThread::UI, id);

  main_loop.StopNamedThreads();
  EXPECT_FALSE(SetupThread::PostTask(SetupThread::FILE, FROM_HERE, base::Bind(&Signal, base::Unretained(&ran))));
  EXPECT_FALSE(SetupThread::PostTask(SetupThread::DISPATCH, FROM_HERE, base::Bind(&Signal, base::Unretained(&ran))));
  // UI works until the main loop owner goes.
  EXPECT_TRUE(SetupThread::PostTask(SetupThread::UI, FROM_HERE,
                                    base::Bind(&base::MessageLoop::Quit, base::Unretained(base::MessageLoop::current()))));
  base::MessageLoop::current()->Run();
}

// Threads stop in falling order of identifiers, so a post to a lower identifier needs no
// lock, but a post to a higher one can meet the target's teardown and must hold it.
TEST_F(SetupThreadTest, PostsToHigherIdentifiersTakeTheRegistryLock) {
  SetupMainLoop main_loop{RunnerParams(command_line_)};
  main_loop.StartMainLoop();
  ASSERT_TRUE(main_loop.StartNamedThreads());

  std::atomic<int> to_ui{-1};
  std::atomic<int> to_dispatch{-1};
  base::WaitableEvent ui_posted(true, false);
  base::WaitableEvent dispatch_posted(true, false);
  base::WaitableEvent ui_ran(true, false);
  base::WaitableEvent dispatch_ran(true, false);

  base::Lock& registry_lock = SetupThreadRegistryLockForTesting();
  registry_lock.Acquire();
  ASSERT_TRUE(SetupThread::PostTask(SetupThread::FILE, FROM_HERE,
                                    base::Bind(&RecordPost, SetupThread::UI, &to_ui, &ui_ran)));
  ASSERT_TRUE(SetupThread::PostTask(SetupThread::FILE, FROM_HERE,
                                    base::Bind(&Signal, base::Unretained(&ui_posted))));
  ASSERT_TRUE(SetupThread::PostTask(SetupThread::FILE, FROM_HERE,
                                    base::Bind(&RecordPost, SetupThread::DISPATCH, &to_dispatch, &dispatch_ran)));
  ASSERT_TRUE(SetupThread::PostTask(SetupThread::FILE, FROM_HERE,
                                    base::Bind(&Signal, base::Unretained(&dispatch_posted))));

  // FILE -> UI went through while the lock was held; FILE -> DISPATCH waits for it.
  EXPECT_TRUE(ui_posted.TimedWait(5000 * 1000));
  EXPECT_EQ(1, to_ui.load());
  EXPECT_FALSE(dispatch_posted.TimedWait(300 * 1000));
  EXPECT_EQ(-1, to_dispatch.load());
  registry_lock.Release();
  EXPECT_TRUE(dispatch_posted.TimedWait(5000 * 1000));
  EXPECT_EQ(1, to_dispatch.load());
  EXPECT_TRUE(dispatch_ran.TimedWait(5000 * 1000));

  main_loop.StopNamedThreads();
  // The UI task posted by FILE is still queued on this thread's loop; let it run.
  base::MessageLoop::current()->PostTask(
      FROM_HERE, base::Bind(&base::MessageLoop::Quit, base::Unretained(base::MessageLoop::current())));
  base::MessageLoop::current()->Run();
  EXPECT_TRUE(ui_ran.IsSignaled());
}

}  // namespace
}  // namespace setup
