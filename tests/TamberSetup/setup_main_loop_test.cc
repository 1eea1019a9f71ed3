#include "TamberSetup/setup_main_loop.h"

#include <atomic>

#include "TamberSetup/setup_thread.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace setup {
namespace {

// Signals its event when the task that holds it is released unrun, that is when the
// loop it was posted to goes away.
class SignalOnRelease {
 public:
  explicit SignalOnRelease(base::WaitableEvent* event) : event_(event) {}
  ~SignalOnRelease() { event_->Signal(); }

 private:
  base::WaitableEvent* event_;
};

void NeverRuns(SignalOnRelease*) {}

void WaitForEvent(base::WaitableEvent* event, std::atomic<int>* signalled) {
  *signalled = event->TimedWait(5000 * 1000) ? 1 : 0;
}

// FILE blocks until DISPATCH's loop is gone: were FILE stopped first, its stop would wait
// for that task, which would give up after five seconds.
TEST(SetupMainLoopTest, StopsDispatchBeforeFile) {
  base::CommandLine command_line;
  SetupMainLoop main_loop{RunnerParams(command_line)};
  main_loop.StartMainLoop();
  main_loop.StartNamedThreads();

  base::WaitableEvent dispatch_gone(true, false);
  std::atomic<int> seen_by_file{-1};
  ASSERT_TRUE(SetupThread::PostToThread(
      SetupThread::DISPATCH, FROM_HERE,
      base::Bind(&NeverRuns, base::Owned(new SignalOnRelease(&dispatch_gone))), true,
      base::TimeDelta::FromMilliseconds(3600 * 1000)));
  ASSERT_TRUE(SetupThread::PostTask(SetupThread::FILE, FROM_HERE,
                                    base::Bind(&WaitForEvent, &dispatch_gone, &seen_by_file)));

  main_loop.StopNamedThreads();
  EXPECT_EQ(1, seen_by_file.load());
}

}  // namespace
}  // namespace setup
