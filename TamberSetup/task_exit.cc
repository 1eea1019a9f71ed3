#include "TamberSetup/task_exit.h"

#include "TamberSetup/setup_thread.h"
#include "TamberSetup/removal_progress.h"
#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"

namespace {

void QuitCurrentLoop() { base::MessageLoop::current()->Quit(); }

}  // namespace

void TaskExit::Run(task_object::RuntimeObject* /*node*/) {
  // Whatever path led here, no progress window outlives the run.
  uninstall::EndRemovalProgress();
  // The quit runs on UI after everything posted there before. A refused post means UI is
  // gone, and with it the loop there was to quit.
  // The location is for diagnostics only and carries fixed values, not this file and line.
  static_cast<void>(setup::SetupThread::PostTask(
      setup::SetupThread::UI,
      base::Location("TaskExit::Run", "Setup3/TamberSetup/task_exit", 16, base::GetProgramCounter()),
      base::Bind(&QuitCurrentLoop)));
}
