#include "TamberSetup/uninstall/restart_requests.h"

#include "base/win/windows_include.h"

#include <vector>

#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/lazy_instance.h"
#include "base/synchronization/lock.h"

namespace setup {

namespace {

// The entry each recorded request acts on: the file or folder to remove, or to rename.
// Requests come from any thread: the removal tasks run on several.
struct Requested {
  base::Lock lock;
  std::vector<base::FilePath> entries;
};

base::LazyInstance<Requested> g_requested;

bool RecordRequest(bool recorded, const base::FilePath& entry) {
  if (!recorded) return false;
  Requested& requested = g_requested.Get();
  base::AutoLock hold(requested.lock);
  requested.entries.push_back(entry);
  return true;
}

// Only an entry known to be gone is; one that cannot be looked at may still be there.
bool MayStillExist(const base::FilePath& entry) {
  // INVALID_FILE_ATTRIBUTES on failure, with the reason in the last error.
  if (::GetFileAttributesW(entry.value().c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool ScheduleRemovalAtRestart(const base::FilePath& path) {
  return RecordRequest(base::ScheduleDeleteAtRestart(path), path);
}

bool ScheduleMoveAtRestart(const base::FilePath& source, const base::FilePath& destination) {
  return RecordRequest(base::ScheduleMoveAtRestart(source, destination), source);
}

int ProductRequestsAtRestart() {
  Requested& requested = g_requested.Get();
  base::AutoLock hold(requested.lock);
  return static_cast<int>(requested.entries.size());
}

bool ProductRequestsPending() {
  std::vector<base::FilePath> entries;
  {
    Requested& requested = g_requested.Get();
    base::AutoLock hold(requested.lock);
    entries = requested.entries;
  }
  for (const base::FilePath& entry : entries) {
    if (MayStillExist(entry)) return true;
  }
  return false;
}

}  // namespace setup
