#ifndef TAMBERSETUP_UNINSTALL_SETUP_PATHS_H_
#define TAMBERSETUP_UNINSTALL_SETUP_PATHS_H_

#include "base/files/file_path.h"

namespace setup {

// Start-up: computes the well-known folders into the setup context ("AppdataPath",
// "LogPath", "SetupTempPath", "SystemPath", and "HasCreateWindowsTemp" when the setup
// temporary folder had to be made in the system temporary folder), creating the log and
// setup temporary folders.
void InitSetupPaths();
// Start-up, after InitSetupPaths: appends the log to "ovrin_uninstall.log" in "LogPath".
void InitSetupLogging();
// That log file.
base::FilePath SetupLogFile();

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_SETUP_PATHS_H_
