#include "TamberSetup/setup_main_loop.h"

#include <atomic>
#include <string>

#include "TamberSetup/setup_thread.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_refused_thread.h"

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
  ASSERT_TRUE(main_loop.StartNamedThreads());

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

void Nothing() {}

// Without FILE or DISPATCH no task could ever run: the start fails visibly and leaves exit
// code 1 for the runner, instead of a run that waits forever.
TEST(SetupMainLoopTest, ThreadThatCannotStartFailsTheStartWithExitCodeOne) {
  struct Case {
    const char* name;
    const char* refused;
    bool file_runs;
  } cases[] = {
      {"FILE", "Setup_FileThread", false},
      {"DISPATCH", "Setup_DispatchThread", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedRefusedThread refused(c.refused);
    test_support::LogCapture log;
    base::CommandLine command_line;
    SetupMainLoop main_loop{RunnerParams(command_line)};
    main_loop.StartMainLoop();

    EXPECT_FALSE(main_loop.StartNamedThreads());
    EXPECT_EQ(1, main_loop.exit_code());
    EXPECT_TRUE(log.HasLine("ERROR", std::string("cannot start thread ") + c.refused));
    EXPECT_EQ(c.file_runs,
              SetupThread::PostTask(SetupThread::FILE, FROM_HERE, base::Bind(&Nothing)));
    EXPECT_FALSE(SetupThread::PostTask(SetupThread::DISPATCH, FROM_HERE, base::Bind(&Nothing)));
    // A failed start is not tried again.
    EXPECT_FALSE(main_loop.StartNamedThreads());
  }
}

}  // namespace
}  // namespace setup
