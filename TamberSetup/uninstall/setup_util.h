#ifndef TAMBERSETUP_UNINSTALL_SETUP_UTIL_H_
#define TAMBERSETUP_UNINSTALL_SETUP_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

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

// Creates a new folder named `prefix` + a pseudo-random number directly in the working
// folders' place (GetWorkingFolderBase) and gives its long path.
[[nodiscard]] bool CreateUniqueTempDir(const std::wstring& prefix, base::FilePath* path);

// Whether a file or folder of that name exists.
bool FindPathExists(const base::FilePath& path);

// Chooses a free name under which `source` can be moved aside before it is deleted:
// "~<stem>_<n><extension>" in `temp_dir` when that lies under the same root as the
// source (roots compared character for character), else beside the source. False when
// the source does not exist or no free name is found.
[[nodiscard]] bool GetRemoveFileTempName(const base::FilePath& source,
                                         const base::FilePath& temp_dir, base::FilePath* des,
                                         bool* is_dir);

// Names (does not create) a free folder "ovrin_setup_<n>" in the working folders' place
// when that lies on the same root as `path`. Otherwise, with administrator rights, at the
// root of `path`'s volume, which must keep access lists (false for one that does not);
// without them, inside `path` itself.
[[nodiscard]] bool GetRemoveFileTempDir(const base::FilePath& path, base::FilePath* file_path);

// Where the uninstaller makes its own working folders. With administrator rights, the
// Windows folder's Temp: every user may add to it, but none may rename, replace or remove
// what an administrator made there, as each user may in the user's own temporary folder.
// Without them, that temporary folder, as nothing there needs guarding from its user.
[[nodiscard]] bool GetWorkingFolderBase(base::FilePath* folder);

// Creates the folder (its parent must exist) only when nothing is there yet; with
// administrator rights for administrators and the system alone, nothing inherited. It is
// held (HoldWorkingFolder) from then on.
[[nodiscard]] bool CreateWorkingFolder(const base::FilePath& folder);

// Keeps the folder open without delete sharing until ReleaseWorkingFolder or the end of the
// process, so that no process can rename, replace or remove it meanwhile; moves into it and
// deletes inside it go on. False for anything but a plain folder (a link, a file, nothing).
[[nodiscard]] bool HoldWorkingFolder(const base::FilePath& folder);
bool IsWorkingFolderHeld(const base::FilePath& folder);
void ReleaseWorkingFolder(const base::FilePath& folder);

// Creates a new folder "ovrin_setup_<n>" in the working folders' place
// (CreateWorkingFolder, held). Only a folder that this call itself created is handed out.
[[nodiscard]] bool CreateRelaunchDir(base::FilePath* folder);

namespace internal {

// The security descriptor that the relaunch folder is made with, self-relative.
[[nodiscard]] bool RelaunchDirSecurity(std::vector<unsigned char>* descriptor);

using PathExistsFunction = bool (*)(const base::FilePath& path);

// CreateRelaunchDir with its existence test replaced, so that a test can play another
// process that makes the candidate folder right after the test.
[[nodiscard]] bool CreateRelaunchDirWithExistenceTest(PathExistsFunction exists,
                                                      base::FilePath* folder);

}  // namespace internal

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_SETUP_UTIL_H_
