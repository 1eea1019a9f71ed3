#include "TamberSetup/task_exit.h"

#include <atomic>

#include "TamberSetup/setup_thread.h"
#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"

namespace {

void QuitCurrentLoop() { base::MessageLoop::current()->Quit(); }

std::atomic<task::RunEndHook> g_run_end_hook{nullptr};

}  // namespace

namespace task {

void SetRunEndHook(RunEndHook hook) { g_run_end_hook.store(hook); }

}  // namespace task

void TaskExit::Run(task_object::RuntimeObject* /*node*/) {
  // Whatever path led here, nothing the program shows outlives the run.
  if (const task::RunEndHook hook = g_run_end_hook.load()) hook();
  // The quit runs on UI after everything posted there before. A refused post means UI is
  // gone, and with it the loop there was to quit.
  // The location is for diagnostics only and carries fixed values, not this file and line.
  static_cast<void>(setup::SetupThread::PostTask(
      setup::SetupThread::UI,
      base::Location("TaskExit::Run", "Setup3/TamberSetup/task_exit", 16, base::GetProgramCounter()),
      base::Bind(&QuitCurrentLoop)));
}
