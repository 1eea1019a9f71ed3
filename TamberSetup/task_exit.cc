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
  // The quit runs on UI after everything posted there before; the result of the post
  // does not matter to the run.
  setup::SetupThread::PostTask(
      setup::SetupThread::UI,
      base::Location("TaskExit::Run", "Setup3/TamberSetup/task_exit", 16, base::GetProgramCounter()),
      base::Bind(&QuitCurrentLoop));
}
