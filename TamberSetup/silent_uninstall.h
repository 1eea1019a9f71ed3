#ifndef TAMBERSETUP_SILENT_UNINSTALL_H_
#define TAMBERSETUP_SILENT_UNINSTALL_H_

#include <string_view>

// An uninstall started with /S, by a deployment tool with nobody at the screen: no window,
// no message box, every question gets the answer that is safe without a person, and the
// exit code is the one Windows Installer would give (ERROR_SUCCESS,
// ERROR_SUCCESS_REBOOT_REQUIRED, ERROR_INSTALL_USEREXIT, ERROR_INSTALL_FAILURE,
// ERROR_UNKNOWN_PRODUCT, ERROR_INSTALL_ALREADY_RUNNING).
namespace setup {

// The switch, without prefix: /S on the command line.
inline constexpr char kSilentSwitch[] = "s";

// Integer setup context key, 1 in a silent working process. Set before the graph runs;
// anything that would show a window reads it.
inline constexpr char kSilentKey[] = "Silent";

// String setup context key: why "CheckResult" became "ResultCancel" without a person
// deciding it.
inline constexpr char kCancelReasonKey[] = "CancelReason";
inline constexpr char kCancelAnotherUninstallRunning[] = "AnotherUninstallRunning";
inline constexpr char kCancelOvrinRunning[] = "OvrinRunning";

void SetSilentUninstall();
bool IsSilentUninstall();

// The exit code of a silent working process, from the exit code its run gave (0 after a
// completed run) and what the tasks left in the setup context.
int SilentExitCode(int run_exit_code);

// The outcome that an exit code of a silent uninstall stands for, for the log.
std::string_view SilentOutcome(int exit_code);

}  // namespace setup

#endif  // TAMBERSETUP_SILENT_UNINSTALL_H_
