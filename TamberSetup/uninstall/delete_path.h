#ifndef TAMBERSETUP_UNINSTALL_DELETE_PATH_H_
#define TAMBERSETUP_UNINSTALL_DELETE_PATH_H_

#include "base/files/file_path.h"

namespace uninstall {

// The deletion task's own delete: a file or an empty folder, or with `recursive` a whole
// tree (base::DeleteEntryOrTree; links go as links). True when the path is gone or was
// never there. Paths of 260 or more characters are refused. Failures are logged as WARNING
// lines.
[[nodiscard]] bool DeletePath(const base::FilePath& path, bool recursive);

// A manifest File entry: deleted at once when nothing else holds it. Otherwise moved aside
// into `temp_dir` (or beside itself when that is empty or on another volume) so that its
// path is free at once, then deleted; what cannot be deleted is scheduled for the restart.
// A file that stays, neither deleted nor scheduled (a path of 260 or more characters, a
// refused request), is recorded in the removal's outcome.
// A folder found there is not the product's file: it stays, with a WARNING line. A link is
// removed as a link, never moved, and what it points at is never entered. A missing
// source is not an error.
void RemoveFileEntry(const base::FilePath& source, const base::FilePath& temp_dir);

// A manifest Dir entry, removed where it is, and only when it is empty: at once when
// nothing else holds it, or while others hold it allowing its deletion (its name then goes
// when they let go). A folder is never moved aside. One with content stays without a
// message; one that cannot be removed or listed stays, with a WARNING line naming it. A
// file found there is only moved
// aside; a link is removed as a link. Nothing is scheduled for the restart.
void RemoveDirEntry(const base::FilePath& source, const base::FilePath& temp_dir);

// Erases what the entries above have moved into the removal folder during this run so
// far, and nothing else: one at a time, never a tree, what is still in use at the next
// restart. The folder stays held.
void EraseMovedEntries();

// The same for what is left, and then the folder itself (released from its hold), at once
// when empty, else at the restart. Last of the run's work with that folder: nothing is
// moved into it after this.
void ClearRemovalFolder(const base::FilePath& temp_dir);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_DELETE_PATH_H_
