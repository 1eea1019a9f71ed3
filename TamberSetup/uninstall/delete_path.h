#ifndef TAMBERSETUP_UNINSTALL_DELETE_PATH_H_
#define TAMBERSETUP_UNINSTALL_DELETE_PATH_H_

#include "base/files/file_path.h"

namespace uninstall {

// The deletion task's own delete: a file or an empty folder, or with `recursive` a whole
// tree through the shell. True when the path is gone or was never there. Paths of 260 or
// more characters are refused. Failures are logged as WARNING lines.
[[nodiscard]] bool DeletePath(const base::FilePath& path, bool recursive);

// A manifest File entry: moved aside into `temp_dir` (which may be empty) so that its
// path is free at once, then deleted; what cannot be deleted is scheduled for the restart.
void RemoveFileEntry(const base::FilePath& source, const base::FilePath& temp_dir);

// A manifest Dir entry: removed only when it is empty, by the same move-then-delete.
void RemoveDirEntry(const base::FilePath& source, const base::FilePath& temp_dir);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_DELETE_PATH_H_
