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
// A folder found there is handled as a Dir entry (removed only when empty). A link is
// removed as a link, never moved, and what it points at is never entered. A missing
// source is not an error.
void RemoveFileEntry(const base::FilePath& source, const base::FilePath& temp_dir);

// A manifest Dir entry, removed only when it is empty: at once when nothing else holds it,
// otherwise by the same move-then-delete when a listing shows it empty. A folder with
// content, or one that cannot be listed, stays without a message. A file found there is
// only moved aside; a link is removed as a link. Nothing is scheduled for the restart.
// A folder that turns out to hold something once moved goes back where it was, with a
// log line.
void RemoveDirEntry(const base::FilePath& source, const base::FilePath& temp_dir);

// Erases what the entries above have moved into the removal folder during this run so
// far, and nothing else: one at a time, never a tree, what is still in use at the next
// restart. The folder stays held.
void EraseMovedEntries();

// The same for what is left, and then the folder itself (released from its hold), at once
// when empty, else at the restart. Last of the run's work with that folder: nothing is
// moved into it after this.
void ClearRemovalFolder(const base::FilePath& temp_dir);

namespace internal {

// Called right before a folder entry is moved into the removal folder, so that a test can
// act in that moment. Null: nothing.
using BeforeFolderMove = void (*)(const base::FilePath& source);
void SetBeforeFolderMove(BeforeFolderMove hook);

}  // namespace internal

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_DELETE_PATH_H_
