#include "TamberSetup/uninstall/check_ovrin_running.h"

#include "base/win/windows_include.h"

#include <vector>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/silent_uninstall.h"
#include "TamberSetup/uninstall/uninstall_messages.h"
#include "TamberSetup/util/process/check_process.h"

namespace uninstall {

void CheckOvrinRunning::Run(task_object::RuntimeObject* /*node*/) {
  // No limit and no timer: only the product's end or the user's Cancel ends the wait.
  for (;;) {
    std::vector<DWORD> running;
    std::vector<setup::ListedProcess> listed;
    // A process list that cannot be read stays empty: the product counts as not running.
    setup::GetRunningOvrinProcessIds(::GetCurrentProcessId(), &running, &listed);
    if (running.empty()) {
      // The protection goes only when the uninstall goes on; a cancel leaves it running.
      setup::KillProcessByModuleName(listed, L"ovrinprotect.exe");
      setup::SetupContext::SetString("CheckResult", "ResultOK");
      return;
    }
    // Nobody can close the product, and ending it unasked could lose someone's work.
    if (setup::IsSilentUninstall()) {
      setup::RecordUninstallStage(setup::RemovalOutcomeKind::kProductRunning);
      setup::SetupContext::SetString("CheckResult", "ResultCancel");
      return;
    }
    const internal::MessageBoxText message = internal::OvrinRunningMessage();
    // A box that cannot be shown gives 0 or -1, which is no Retry either.
    if (::MessageBoxW(nullptr, message.text.c_str(), message.caption.c_str(),
                      MB_RETRYCANCEL | MB_ICONEXCLAMATION | MB_SYSTEMMODAL) != IDRETRY) {
      setup::SetupContext::SetString("CheckResult", "ResultCancel");
      return;
    }
  }
}

}  // namespace uninstall
