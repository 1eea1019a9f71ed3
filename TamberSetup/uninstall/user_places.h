#ifndef TAMBERSETUP_UNINSTALL_USER_PLACES_H_
#define TAMBERSETUP_UNINSTALL_USER_PLACES_H_

#include <string_view>

#include "base/files/file_path.h"
#include "base/files/held_folder.h"

// The uninstall's work in places that the signed-in user controls (the application-data
// folders, Documents, the temporary folders), where any program of the user may have put a
// link to aim an administrator's delete elsewhere. Every place is reached through a
// base::HeldFolder from the folder the system names, and the work there is done as the
// unelevated user where the system offers that. A place that is refused gets one ERROR line
// that names it, and the run goes on.
namespace uninstall {

// The folder that the shell names for `csidl` (CSIDL_PERSONAL, CSIDL_PROGRAMS, ...); empty
// when the system knows none, or it does not exist.
base::FilePath ShellFolder(int csidl);

// What the unelevated user's work in those places is called in the log.
inline constexpr char kPerUserCleanUp[] = "per-user clean-up";

// Holds `root`\`relative` (all of it folders). False, after the ERROR line, when the place
// is refused (a link on the way, or a root outside the user's profile that is not the
// place of the uninstaller's own working folders: the user's shell-folder values, which a
// root comes from, may name any folder); false and silent when a folder of the way is
// simply missing, or `root` is empty or not absolute (a place that could not be found).
[[nodiscard]] bool HoldUserFolder(const base::FilePath& root, std::wstring_view relative,
                                  base::HeldFolder* folder);

// Logs the ERROR line for `name` in `folder` refused with `error`; true when it did, that is
// when `error` is a refusal (a link in the way) rather than a plain failure.
bool LogIfRefused(const base::HeldFolder& folder, std::wstring_view name, unsigned long error);

// Moves `name` out of `folder` into the removal temporary folder (setup-context
// "DeleteFileTempPath", a folder of the uninstaller's own) and asks the restart to delete
// it there: what cannot go now must not be asked for by a path the user can change before
// the restart. Must run with the process's own rights. False, with an ERROR line, when it
// could not.
[[nodiscard]] bool RemoveAtRestartFromUserPlace(const base::HeldFolder& folder,
                                                std::wstring_view name);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_USER_PLACES_H_
