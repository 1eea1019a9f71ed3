#include "TamberSetup/uninstall/complete_uninstall.h"

#include "base/win/windows_include.h"

#include "TamberSetup/uninstall/removal_progress.h"
#include "TamberSetup/silent_uninstall.h"
#include "TamberSetup/uninstall/uninstall_messages.h"

namespace uninstall {

void CompleteUninstall::Run(task_object::RuntimeObject* /*node*/) {
  // The progress window must be gone before the box says the removal is over.
  EndRemovalProgress();
  if (setup::IsSilentUninstall()) return;
  const internal::MessageBoxText message = internal::CompleteUninstallMessage();
  // Whatever the answer, the uninstall is over.
  ::MessageBoxW(nullptr, message.text.c_str(), message.caption.c_str(),
                MB_SYSTEMMODAL | MB_ICONINFORMATION | MB_OK);
}

}  // namespace uninstall
