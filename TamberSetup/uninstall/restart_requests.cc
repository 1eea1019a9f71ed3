/*
 * Asks the system to delete or move entries at the next restart, but only for paths in the run's
 * own working folder or a place only administrators can change. Each request the system takes goes
 * into a lock-guarded list, marked as the product's or as setup's own. The counts and the pending
 * check read a copy of that list. WithdrawMootRequests later takes back the requests whose source
 * is already gone and marks them, so that they no longer count as pending.
 */
#include "TamberSetup/uninstall/restart_requests.h"

#include "base/win/windows_include.h"

#include <vector>

#include "TamberSetup/uninstall/working_folders.h"
#include "base/files/folder_access.h"
#include "base/files/held_folder.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace setup {

namespace {

// A request that the system took. Only the product's count as a needed restart.
struct Recorded {
  base::RestartRequest request;
  bool product = false;
  bool withdrawn = false;
};

// Requests come from any thread: the removal tasks run on several.
struct Requested {
  base::Lock lock;
  std::vector<Recorded> entries;
};

base::LazyInstance<Requested> g_requested;

// Passes the system call's result through, so only requests the system took enter the list.
bool RecordRequest(bool recorded, const base::FilePath& source,
                   const base::FilePath& destination, bool product) {
  if (!recorded) return false;
  Requested& requested = g_requested.Get();
  base::AutoLock hold(requested.lock);
  // Entries are only ever appended, never removed, so an index into the list stays valid;
  // WithdrawMootRequests relies on this.
  requested.entries.push_back({{source, destination}, product, false});
  return true;
}

// A copy, so callers can ask the file system without holding the lock.
std::vector<Recorded> RecordedRequests() {
  Requested& requested = g_requested.Get();
  base::AutoLock hold(requested.lock);
  return requested.entries;
}

// Only an entry known to be gone is; one that cannot be looked at may still be there.
bool MayStillExist(const base::FilePath& entry) {
  // INVALID_FILE_ATTRIBUTES on failure, with the reason in the last error.
  if (::GetFileAttributesW(entry.value().c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Any other failure, such as access denied, counts as the entry possibly still being there.
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool MayAskAtRestart(const base::FilePath& path) {
  if (IsInOwnWorkingFolder(path) || base::IsInAdministratorsOnlyPlace(path)) return true;
  ::SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

bool ScheduleRemovalAtRestart(const base::FilePath& path) {
  if (!MayAskAtRestart(path)) {
    LOG_LINE(ERROR) << "not asked of the restart, others can change its place: " << path;
    return false;
  }
  return RecordRequest(base::ScheduleDeleteAtRestart(path), path, base::FilePath(), true);
}

bool ScheduleMoveAtRestart(const base::FilePath& source, const base::FilePath& destination) {
  if (!MayAskAtRestart(source) || !MayAskAtRestart(destination)) {
    LOG_LINE(ERROR) << "not asked of the restart, others can change its place: move " << source
                    << " to " << destination;
    return false;
  }
  return RecordRequest(base::ScheduleMoveAtRestart(source, destination), source, destination,
                       true);
}

bool ScheduleOwnRemovalAtRestart(const base::FilePath& path) {
  if (!MayAskAtRestart(path)) {
    LOG_LINE(INFO) << "own entry not asked of the restart, others can change its place: "
                   << path;
    return false;
  }
  // Recorded as not the product's, so it counts neither as a needed restart nor as pending.
  return RecordRequest(base::ScheduleDeleteAtRestart(path), path, base::FilePath(), false);
}

int ProductRequestsAtRestart() {
  int count = 0;
  // Withdrawn requests are counted too; only ProductRequestsPending leaves them out.
  for (const Recorded& entry : RecordedRequests()) count += entry.product ? 1 : 0;
  return count;
}

bool ProductRequestsPending() {
  for (const Recorded& entry : RecordedRequests()) {
    // A withdrawn request, or one whose source is known to be gone, no longer waits on the
    // restart.
    if (entry.product && !entry.withdrawn && MayStillExist(entry.request.source)) return true;
  }
  return false;
}

int WithdrawMootRequests() {
  // The file system is asked first: between the list's reading and its writing nothing
  // slow may happen, as other programs write it too.
  std::vector<size_t> moot;
  std::vector<base::RestartRequest> requests;
  const std::vector<Recorded> recorded = RecordedRequests();
  for (size_t i = 0; i < recorded.size(); ++i) {
    // Only requests that are still active and whose source is known to be gone are taken back.
    if (recorded[i].withdrawn || MayStillExist(recorded[i].request.source)) continue;
    moot.push_back(i);
    requests.push_back(recorded[i].request);
  }
  std::vector<bool> withdrawn;
  // `moot` and `requests` run side by side, so withdrawn[i] answers for recorded entry moot[i]; a
  // nonzero result is the error.
  if (const DWORD error = base::WithdrawRestartRequests(requests, &withdrawn)) {
    LOG_LINE(WARNING) << "the restart list could not be changed (error "
                      << static_cast<unsigned long>(error) << "): " << requests.size()
                      << " moot requests stay";
  }
  int count = 0;
  {
    Requested& requested = g_requested.Get();
    base::AutoLock hold(requested.lock);
    // moot[i] still names the same entry, because the list only grows while this runs.
    for (size_t i = 0; i < moot.size(); ++i) {
      if (!withdrawn[i]) continue;
      requested.entries[moot[i]].withdrawn = true;
      ++count;
    }
  }
  for (size_t i = 0; i < requests.size(); ++i) {
    if (!withdrawn[i]) continue;
    if (requests[i].destination.empty()) {
      LOG_LINE(INFO) << "restart request withdrawn, gone: delete " << requests[i].source;
    } else {
      LOG_LINE(INFO) << "restart request withdrawn, gone: move " << requests[i].source << " to "
                     << requests[i].destination;
    }
  }
  // Only the requests the system actually took back are counted, not every moot one.
  LOG_LINE(INFO) << "restart requests withdrawn: " << count;
  return count;
}

}  // namespace setup
