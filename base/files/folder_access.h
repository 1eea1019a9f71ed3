#ifndef BASE_FILES_FOLDER_ACCESS_H_
#define BASE_FILES_FOLDER_ACCESS_H_

#include "base/win/windows_include.h"

#include "base/files/file_path.h"

namespace base {

// Who besides the administrators and the system may change a folder: add to it, delete or
// rename what it holds, write it, change its access list, or rename it or a folder above
// it away and put something else (a link) in its place. Read from the access lists as
// stored; a right that an allow entry gives to anyone else counts, whatever a deny entry
// may take back, and an owner that is anyone else counts too (an owner may always rewrite
// the list).
enum class FolderGuard {
  kAdministratorsOnly,
  kOthersMayChange,
};

// How `folder` (absolute, a plain folder) is guarded, from its own and its parents' access
// lists up to the volume's root. A link on the way, or a list that cannot be read, counts
// as kOthersMayChange: nothing known guards it. A Windows error code when the folder
// itself cannot be looked at (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...).
[[nodiscard]] DWORD GetFolderGuard(const FilePath& folder, FolderGuard* guard);

// Whether `path` lies in a place that only administrators and the system can change: its
// folder (the path itself when it is a folder) guarded so. False when it cannot be told.
bool IsInAdministratorsOnlyPlace(const FilePath& path);

namespace internal {

// The rights over a folder that let another change what it holds, or the folder itself.
constexpr ACCESS_MASK kChangeContentRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                             FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
// The rights over a folder's parent that let another rename or replace it.
constexpr ACCESS_MASK kReplaceChildRights = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;
// The rights over a folder above that let another rename it away.
constexpr ACCESS_MASK kRenameRights = DELETE | WRITE_DAC | WRITE_OWNER;

// Whether the descriptor lets anyone but the administrators and the system have any of
// `rights`: through an allow entry that applies to the object itself (generic rights as a
// file maps them), a missing list, or its owner.
bool GrantsOthers(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights);

// Stands in for the access lists in GetFolderGuard: `guarded` says whether a folder (one
// that exists, as itself) is the administrators' alone. Tests and the test build take
// scratch folders for places that the system guards; Wine keeps no access lists, and every
// folder there reads as open to its user. Null: the access lists.
using GuardedFolderTest = bool (*)(const FilePath& folder);
void SetGuardedFolderTestForTesting(GuardedFolderTest guarded);

}  // namespace internal

}  // namespace base

#endif  // BASE_FILES_FOLDER_ACCESS_H_
