#ifndef TAMBERSETUP_UNINSTALL_SETUP_PATHS_H_
#define TAMBERSETUP_UNINSTALL_SETUP_PATHS_H_

#include "base/win/windows_include.h"

#include <string_view>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

namespace setup {

// The log's name in its folder, "Kelvane\Logs" below the application-data folder.
inline constexpr wchar_t kSetupLogName[] = L"ovrin_uninstall.log";

// Start-up: computes the well-known folders into the setup context ("AppdataPath",
// "LogPath", "SetupTempPath", "SystemPath", and "HasCreateWindowsTemp" when the setup
// temporary folder had to be made in the system temporary folder), making the setup
// temporary folder. The application-data folder is the user's: each folder below it is
// made and held one at a time, as itself, and a link or a file where one belongs is
// refused (one line to the debug output naming it) and left as it is.
void InitSetupPaths();
// Start-up, after InitSetupPaths: appends the log to kSetupLogName in "LogPath", opened as
// OpenFileInLogFolder opens it. A log that cannot be had so (a link where it or a folder
// of its belongs, a file with another hard link) is refused with one line to the debug
// output naming the place, and the run goes on logging to the debug output only.
void InitSetupLogging();
// That log file.
base::FilePath SetupLogFile();

// Opens the file `name` of the log folder for writing, positioned at its end, made when
// missing, and so are the log folder and its parent: held from the application-data folder
// one folder at a time (base::HeldFolder), so that no link planted on the way aims the
// administrator's writing at another file. A Windows error code; on failure `*refused`
// names the place that stopped it.
[[nodiscard]] DWORD OpenFileInLogFolder(std::wstring_view name, base::win::ScopedFileHandle* file,
                                        base::FilePath* refused);

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_SETUP_PATHS_H_
