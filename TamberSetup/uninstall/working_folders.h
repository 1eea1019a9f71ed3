#ifndef TAMBERSETUP_UNINSTALL_WORKING_FOLDERS_H_
#define TAMBERSETUP_UNINSTALL_WORKING_FOLDERS_H_

#include <string>
#include <vector>

#include "base/files/file_path.h"

namespace setup {

// Where the uninstaller makes its own working folders. With administrator rights, the
// Windows folder's Temp: every user may add to it, but none may rename, replace or remove
// what an administrator made there, as each user may in the user's own temporary folder.
// Without them, that temporary folder, as nothing there needs guarding from its user.
[[nodiscard]] bool GetWorkingFolderBase(base::FilePath* folder);

// Whether this process acts with administrator rights (an elevated token). A run without
// them could not use a folder made for administrators alone, and has nothing to guard.
bool RunsAsAdministrator();

// Creates the folder (its parent must exist) only when nothing is there yet; with
// administrator rights for administrators and the system alone, nothing inherited. It is
// held (HoldWorkingFolder) from then on.
[[nodiscard]] bool CreateWorkingFolder(const base::FilePath& folder);

// Keeps the folder open without delete sharing until ReleaseWorkingFolder or the end of the
// process, so that no process can rename, replace or remove it meanwhile; moves into it and
// deletes inside it go on. False for anything but a plain folder (a link, a file, nothing).
[[nodiscard]] bool HoldWorkingFolder(const base::FilePath& folder);
bool IsWorkingFolderHeld(const base::FilePath& folder);
// Whether `path` is, or lies in, a folder that CreateWorkingFolder made in this process,
// held or released since: with administrator rights it is theirs alone, made where no user
// can rename or replace it.
bool IsInOwnWorkingFolder(const base::FilePath& path);
void ReleaseWorkingFolder(const base::FilePath& folder);

// Creates a new folder "ovrin_setup_<n>" in the working folders' place
// (CreateWorkingFolder, held). Only a folder that this call itself created is handed out.
[[nodiscard]] bool CreateRelaunchDir(base::FilePath* folder);

// Names (does not create) a free folder "ovrin_setup_<n>" in `parent`; false when every
// name tried is taken. Each <n> is a new 64-bit number from the system's random source.
[[nodiscard]] bool NameFreeSetupFolder(const base::FilePath& parent, base::FilePath* folder);

// Creates a new folder named `prefix` + a random number directly in the working
// folders' place (GetWorkingFolderBase) and gives its long path.
[[nodiscard]] bool CreateUniqueTempDir(const std::wstring& prefix, base::FilePath* path);

// Whether a file or folder of that name exists.
bool FindPathExists(const base::FilePath& path);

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

#endif  // TAMBERSETUP_UNINSTALL_WORKING_FOLDERS_H_
