#ifndef TAMBERSETUP_UNINSTALL_RESTART_REQUESTS_H_
#define TAMBERSETUP_UNINSTALL_RESTART_REQUESTS_H_

#include "base/files/file_path.h"

namespace setup {

// Every request for the next restart that this process makes goes through here and is
// recorded, so that the run's end can take back those that have become moot. Each returns
// whether the system recorded the request (see base::ScheduleDeleteAtRestart).

// A request acts at boot, by path, on whatever stands there then. So it is made only for a
// path in one of this process's own working folders, or in a place that only
// administrators and the system can change (base::GetFolderGuard); anywhere else it is
// refused with an ERROR line (INFO for the uninstaller's own entries), false and
// ERROR_ACCESS_DENIED, and the caller keeps the entry: what is in such a place is first
// moved into the removal folder, and only the moved entry is asked for.
bool MayAskAtRestart(const base::FilePath& path);
// Requests that concern the product: a silent uninstall reports a needed restart when any
// of them is still pending. A refused one leaves its entry (setup::RecordEntryLeft, by the
// caller).
[[nodiscard]] bool ScheduleRemovalAtRestart(const base::FilePath& path);
// A rename at the next restart (the destination must not exist by then).
[[nodiscard]] bool ScheduleMoveAtRestart(const base::FilePath& source,
                                         const base::FilePath& destination);
// A removal of the uninstaller's own (its working folders and copies, and the finishing
// entries, asked for in case the run is cut short): not counted as a needed restart.
[[nodiscard]] bool ScheduleOwnRemovalAtRestart(const base::FilePath& path);

// How many of the product's requests this process has had recorded so far, withdrawn ones
// included.
int ProductRequestsAtRestart();
// Whether any of the product's requests still has an entry to act on. A file in use is
// asked for at the restart and then often goes after all, once the program that held it
// has ended: the restart then has nothing left to do for it.
bool ProductRequestsPending();

// Takes out of the restart list every request of this process whose entry is known to be
// gone: moot now, it could only strike whatever takes that name before the restart (the
// product installed again, say). Requests of other programs, and this process's requests
// for entries that are still there, stay. Logs each withdrawn request and how many went;
// gives that number. Called last in a run: a run cut short before keeps its requests, so
// that the restart still finishes what it began.
int WithdrawMootRequests();

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_RESTART_REQUESTS_H_
