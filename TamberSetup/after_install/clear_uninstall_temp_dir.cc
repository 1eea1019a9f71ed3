#include "TamberSetup/after_install/clear_uninstall_temp_dir.h"

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/delete_path.h"
#include "TamberSetup/uninstall/finishing_entries.h"
#include "TamberSetup/uninstall/leftover_sweep.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"

namespace after_install {

void ClearUninstallTempDir::Run(task_object::RuntimeObject* /*node*/) {
  base::FilePath temp_dir;
  // Without the folder the moves went beside each file; what they moved is cleared all the
  // same.
  static_cast<void>(setup::SetupContext::GetFilePath("DeleteFileTempPath", &temp_dir));
  uninstall::EraseMovedEntries();
  // Nothing was removed: the product's places stay as they are, empty ones too.
  const setup::RemovalOutcome outcome = setup::GetRemovalOutcome();
  if (outcome.kind == setup::RemovalOutcomeKind::kNotRemoved) {
    uninstall::ClearRemovalFolder(temp_dir);
    LOG_LINE(INFO) << "leftovers not swept, " << setup::DescribeRemovalOutcome(outcome);
    return;
  }
  // Empty places of the product go while a later run can still find the installation: cut
  // short after this, a run again finishes it. Then what a later run would need, last of
  // the removal, whose files in use move into the removal folder while it is still held;
  // then that folder, let go of last; then what the finishing step has emptied.
  const uninstall::SweepPlaces places = uninstall::SweepPlacesOfThisRun();
  uninstall::SweepLeftovers(places);
  uninstall::RemoveFinishingEntries();
  uninstall::ClearRemovalFolder(temp_dir);
  uninstall::SweepLeftovers(places);
}

}  // namespace after_install
