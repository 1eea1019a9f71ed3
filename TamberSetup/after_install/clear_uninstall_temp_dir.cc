#include "TamberSetup/after_install/clear_uninstall_temp_dir.h"

#include "TamberSetup/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_util.h"
#include "TamberSetup/uninstall/finishing_entries.h"
#include "TamberSetup/uninstall/leftover_sweep.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"

namespace after_install {

namespace {

void ClearRemovalFolder() {
  base::FilePath temp_dir;
  // An empty path names no folder of ours.
  if (!setup::SetupContext::GetFilePath("DeleteFileTempPath", &temp_dir) || temp_dir.empty()) {
    return;
  }
  if (base::DeleteFile(temp_dir, true)) return;
  // A link put in its place is not ours: the delete removes it as a link or leaves it.
  if (base::IsLink(temp_dir)) return;
  // Files still in use keep the folder; it goes at the next restart, with whatever is left
  // in it, deepest first: the restart removes a folder only when it is empty by then. Paths
  // too long for the restart list are refused there and stay behind.
  static_cast<void>(setup::ScheduleTreeRemovalAtRestart(temp_dir));
}

}  // namespace

void ClearUninstallTempDir::Run(task_object::RuntimeObject* /*node*/) {
  ClearRemovalFolder();
  // Nothing was removed: the product's places stay as they are, empty ones too.
  const setup::RemovalOutcome outcome = setup::GetRemovalOutcome();
  if (outcome.kind == setup::RemovalOutcomeKind::kNotRemoved) {
    LOG_LINE(INFO) << "leftovers not swept, " << setup::DescribeRemovalOutcome(outcome);
    return;
  }
  // Empty places of the product go while a later run can still find the installation: cut
  // short after this, a run again finishes it. Then what a later run would need, last of
  // the removal; then what that step has emptied.
  const uninstall::SweepPlaces places = uninstall::SweepPlacesOfThisRun();
  uninstall::SweepLeftovers(places);
  uninstall::RemoveFinishingEntries();
  uninstall::SweepLeftovers(places);
}

}  // namespace after_install
