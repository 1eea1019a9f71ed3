#include "TamberSetup/uninstall/restart_requests.h"

#include <atomic>

#include "base/files/file_util.h"
#include "base/files/held_folder.h"

namespace setup {

namespace {

// Requests from any thread: the removal tasks run on several.
std::atomic<int> g_product_requests_at_restart{0};

bool CountRequest(bool recorded) {
  if (recorded) g_product_requests_at_restart.fetch_add(1);
  return recorded;
}

}  // namespace

bool ScheduleRemovalAtRestart(const base::FilePath& path) {
  return CountRequest(base::ScheduleDeleteAtRestart(path));
}

bool ScheduleMoveAtRestart(const base::FilePath& source, const base::FilePath& destination) {
  return CountRequest(base::ScheduleMoveAtRestart(source, destination));
}

int ProductRequestsAtRestart() { return g_product_requests_at_restart.load(); }

}  // namespace setup
