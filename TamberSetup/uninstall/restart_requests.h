#ifndef TAMBERSETUP_UNINSTALL_RESTART_REQUESTS_H_
#define TAMBERSETUP_UNINSTALL_RESTART_REQUESTS_H_

#include "base/files/file_path.h"

namespace setup {

// Requests for the next restart that concern the product: a silent uninstall reports a
// needed restart when any of them was recorded. The uninstaller's own files (its relaunch
// copy and folder) are scheduled with base::ScheduleDeleteAtRestart and do not count.
// Each returns whether the system recorded the request (see base::ScheduleDeleteAtRestart).
[[nodiscard]] bool ScheduleRemovalAtRestart(const base::FilePath& path);
// A rename at the next restart (the destination must not exist by then).
[[nodiscard]] bool ScheduleMoveAtRestart(const base::FilePath& source,
                                         const base::FilePath& destination);
// How many of the requests above this process has had recorded so far.
int ProductRequestsAtRestart();
// Whether any recorded request still has an entry to act on. A file in use is asked for at
// the restart and then often goes after all, once the program that held it has ended: the
// restart then has nothing left to do for it.
bool ProductRequestsPending();

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_RESTART_REQUESTS_H_
