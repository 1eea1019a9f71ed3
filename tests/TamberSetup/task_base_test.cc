#include "TamberSetup/task_base.h"

#include <atomic>
#include <memory>

#include "TamberSetup/runtime_object.h"
#include "TamberSetup/setup_main_loop.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_refused_thread.h"

namespace task {
namespace {

std::atomic<bool> g_task_ran{false};

class RecordingTask : public TaskBase {
 public:
  void Run(task_object::RuntimeObject*) override { g_task_ran = true; }
};

// Ends a run that nothing else would end; what the test saw then is a hang.
constexpr int64_t kGuardMs = 5000;
std::atomic<bool> g_guard_fired{false};

void GuardQuit() {
  g_guard_fired = true;
  base::MessageLoop::current()->Quit();
}

// A task that cannot reach its thread would leave the graph waiting for its end: the run
// must end at once with an ERROR line and exit code 1.
TEST(TaskBaseTest, TaskThatCannotReachItsThreadEndsTheRunWithExitCodeOne) {
  struct Case {
    const char* name;
    bool dead_runner;    // the runner's thread has ended
    const char* refused;  // the task's own thread cannot start
    const char* error;
  } cases[] = {
      {"private thread cannot start", false, "Thread_Node",
       "run task name Node cannot start thread Thread_Node"},
      {"runner refuses the task", true, nullptr, "run task name Node refused by its thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_task_ran = false;
    g_guard_fired = false;
    test_support::LogCapture log;
    base::CommandLine command_line;
    setup::SetupMainLoop main_loop{setup::RunnerParams(command_line)};
    main_loop.StartMainLoop();

    base::RefPtr<task_object::RuntimeObject> node =
        base::MakeRefCounted<task_object::RuntimeObject>("Node");
    RecordingTask task;
    if (c.dead_runner) {
      base::Thread ended("ended");
      ASSERT_TRUE(ended.Start());
      base::RefPtr<base::TaskRunner> runner = ended.task_runner();
      ended.Stop();
      task.SetTaskRunner(runner);
    }
    {
      std::unique_ptr<test_support::ScopedRefusedThread> refused;
      if (c.refused) refused = std::make_unique<test_support::ScopedRefusedThread>(c.refused);
      task.RunTask(node.get());
    }
    base::MessageLoop::current()->PostDelayedTask(FROM_HERE, base::Bind(&GuardQuit), kGuardMs);
    base::MessageLoop::current()->Run();

    EXPECT_FALSE(g_guard_fired);
    EXPECT_EQ(1, main_loop.exit_code());
    EXPECT_FALSE(g_task_ran);
    EXPECT_TRUE(log.HasLine("ERROR", c.error));
  }
}

}  // namespace
}  // namespace task
