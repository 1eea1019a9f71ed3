#ifndef TAMBERSETUP_UNINSTALL_MOVE_ASIDE_NAMES_H_
#define TAMBERSETUP_UNINSTALL_MOVE_ASIDE_NAMES_H_

#include "base/files/file_path.h"

namespace setup {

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

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_MOVE_ASIDE_NAMES_H_
