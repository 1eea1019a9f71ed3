/*
 * Marks a silent uninstall in the setup context, reads that mark back, and turns what the run and
 * its tasks left in the setup context into a Windows Installer exit code and a phrase for the log.
 * SilentExitCode is read once the run has ended, and SilentOutcome has a phrase for each code it
 * returns.
 */
#include "TamberSetup/silent_uninstall.h"

#include "base/win/windows_include.h"

#include <cstdint>
#include <string>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_util.h"

namespace setup {

void SetSilentUninstall() { SetupContext::SetInt(kSilentKey, 1); }

bool IsSilentUninstall() {
  int32_t silent = 0;
  // Only the exact value 1 counts; a missing key or any other number reads as not silent.
  return SetupContext::GetInt(kSilentKey, &silent) && silent == 1;
}

// The checks go in a fixed order, and the first that decides wins: run 0, "ResultOK", "true" and
// two restart requests give ERROR_SUCCESS_REBOOT_REQUIRED.
int SilentExitCode(int run_exit_code) {
  if (run_exit_code != 0) return ERROR_INSTALL_FAILURE;

  std::string check_result;
  // The lookup's result is ignored, so an unset key leaves the string empty, and that matches no
  // case below.
  SetupContext::GetString("CheckResult", &check_result);
  if (check_result == "ResultCancel") {
    std::string reason;
    SetupContext::GetString(kCancelReasonKey, &reason);
    if (reason == kCancelAnotherUninstallRunning) return ERROR_INSTALL_ALREADY_RUNNING;
    if (reason == kCancelOvrinRunning) return ERROR_INSTALL_USEREXIT;
    // Nobody could have cancelled: a run that stopped for no known reason failed.
    return ERROR_INSTALL_FAILURE;
  }
  if (check_result != "ResultOK") return ERROR_INSTALL_FAILURE;

  std::string need_uninstall;
  SetupContext::GetString("NeedUnistall", &need_uninstall);
  // Only the exact strings "false" and "true" are understood; anything else counts as a failure.
  if (need_uninstall == "false") return ERROR_UNKNOWN_PRODUCT;
  if (need_uninstall != "true") return ERROR_INSTALL_FAILURE;
  return ProductRequestsAtRestart() > 0 ? ERROR_SUCCESS_REBOOT_REQUIRED : ERROR_SUCCESS;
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
    // Any code not listed above lands here.
    default:
      return "unexpected end of the working copy";
  }
}

}  // namespace setup
