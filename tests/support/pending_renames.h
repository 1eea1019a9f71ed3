#ifndef TESTS_SUPPORT_PENDING_RENAMES_H_
#define TESTS_SUPPORT_PENDING_RENAMES_H_

#include <vector>

#include "base/files/file_path.h"

namespace test_support {

// The system's restart list, value "PendingFileRenameOperations" of HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Control\Session Manager", holds pairs of source and target,
// an empty target for a deletion. It is one for the whole prefix, so a test that makes
// code schedule a deletion takes the entry out again.

// Whether the list holds a deletion of `path`.
bool HasScheduledDeletion(const base::FilePath& path);
// Whether the list holds a rename of `source` to `destination`.
bool HasScheduledMove(const base::FilePath& source, const base::FilePath& destination);
// Removes the deletion entry of `path`; false when there was none. A failure to write the
// list back fails the test.
bool TakeScheduledDeletion(const base::FilePath& path);

// Removes the deletion entries of `folder` and of everything below it, and gives their
// paths in the list's order (the order in which the restart carries them out).
std::vector<base::FilePath> TakeScheduledDeletionsBelow(const base::FilePath& folder);

}  // namespace test_support

#endif  // TESTS_SUPPORT_PENDING_RENAMES_H_
