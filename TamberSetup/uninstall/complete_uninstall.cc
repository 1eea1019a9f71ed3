#include "TamberSetup/uninstall/complete_uninstall.h"

#include "base/win/windows_include.h"

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/uninstall/setup_paths.h"
#include "TamberSetup/uninstall/removal_progress.h"
#include "TamberSetup/uninstall/silent_uninstall.h"
#include "TamberSetup/uninstall/uninstall_messages.h"

namespace uninstall {

void CompleteUninstall::Run(task_object::RuntimeObject* /*node*/) {
  // The progress window must be gone before the box says the removal is over.
  EndRemovalProgress();
  if (setup::IsSilentUninstall()) return;
  const setup::RemovalOutcome outcome = setup::GetRemovalOutcome();
  // A removal that left the product in place must not read as one that succeeded.
  const bool failed = setup::RemovalFailed(outcome);
  const internal::MessageBoxText message =
      failed ? internal::RemovalFailedMessage(outcome, setup::SetupLogFile())
             : internal::CompleteUninstallMessage();
  // Whatever the answer, the uninstall is over.
  ::MessageBoxW(nullptr, message.text.c_str(), message.caption.c_str(),
                MB_SYSTEMMODAL | MB_OK | (failed ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace uninstall
