#ifndef TAMBERSETUP_UNINSTALL_SILENT_UNINSTALL_H_
#define TAMBERSETUP_UNINSTALL_SILENT_UNINSTALL_H_

#include <string>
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

void SetSilentUninstall();
bool IsSilentUninstall();

// The exit code of a silent working process, from the exit code its run gave (0 after a
// completed run) and the outcome that its tasks recorded (setup::GetRemovalOutcome).
int SilentExitCode(int run_exit_code);

// The outcome that an exit code of a silent uninstall stands for, for the log.
std::string_view SilentOutcome(int exit_code);

// The working process's own account of its silent exit code, for the first process's
// last log line: the exit code alone cannot tell a removal that failed from one that was
// partial, nor say why.
std::string SilentOutcomeText(int exit_code);

// The switch of a silent working process that names the inherited pipe end through which
// it hands SilentOutcomeText to the first process, as a decimal handle value.
inline constexpr char kOutcomePipeSwitch[] = "outcome-pipe";

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_SILENT_UNINSTALL_H_
