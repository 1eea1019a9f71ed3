/*
 * Marks a process as a silent uninstall through an integer in the setup context, then turns the
 * finished run into an exit code in the Windows Installer style, and that code into log text.
 * SetSilentUninstall must run before anything asks IsSilentUninstall. Both SilentExitCode and
 * SilentOutcomeText read the removal outcome that the tasks recorded.
 */
#include "TamberSetup/uninstall/silent_uninstall.h"

#include "base/win/windows_include.h"

#include <cstdint>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"

namespace setup {

void SetSilentUninstall() { SetupContext::SetInt(kSilentKey, 1); }

bool IsSilentUninstall() {
  int32_t silent = 0;
  // A key that was never set, or that holds anything but 1, reads as not silent.
  return SetupContext::GetInt(kSilentKey, &silent) && silent == 1;
}

int SilentExitCode(int run_exit_code) {
  // A nonzero run code wins over any recorded outcome, so a run that stopped early gives
  // ERROR_INSTALL_FAILURE even if its outcome says removed.
  if (run_exit_code != 0) return ERROR_INSTALL_FAILURE;
  switch (GetRemovalOutcome().kind) {
    case RemovalOutcomeKind::kRemoved:
      return ERROR_SUCCESS;
    case RemovalOutcomeKind::kRemovedAtRestart:
      return ERROR_SUCCESS_REBOOT_REQUIRED;
    case RemovalOutcomeKind::kProductRunning:
      return ERROR_INSTALL_USEREXIT;
    case RemovalOutcomeKind::kNothingInstalled:
      return ERROR_UNKNOWN_PRODUCT;
    case RemovalOutcomeKind::kAnotherUninstallRunning:
      return ERROR_INSTALL_ALREADY_RUNNING;
    // Not removed, partly removed, or a run that stopped for no known reason: nobody could
    // have cancelled a silent run.
    default:
      return ERROR_INSTALL_FAILURE;
  }
}

std::string SilentOutcomeText(int exit_code) {
  const RemovalOutcome outcome = GetRemovalOutcome();
  // Only a failure whose outcome RemovalFailed accepts gets the longer description; every other
  // code, ERROR_SUCCESS for instance, uses the fixed text below.
  if (exit_code == ERROR_INSTALL_FAILURE && RemovalFailed(outcome)) {
    return DescribeRemovalOutcome(outcome);
  }
  return std::string(SilentOutcome(exit_code));
}

std::string_view SilentOutcome(int exit_code) {
  switch (exit_code) {
    case ERROR_SUCCESS:
      return "removed";
    case ERROR_SUCCESS_REBOOT_REQUIRED:
      return "removed, the next restart completes the removal";
    case ERROR_INSTALL_USEREXIT:
      return "not removed, the product is running";
    case ERROR_UNKNOWN_PRODUCT:
      return "nothing installed";
    case ERROR_INSTALL_ALREADY_RUNNING:
      return "another uninstall is already running";
    case ERROR_INSTALL_FAILURE:
      return "failed";
    default:
      return "unexpected end of the working copy";
  }
}

}  // namespace setup
