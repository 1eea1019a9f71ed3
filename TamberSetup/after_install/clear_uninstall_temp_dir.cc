#include "TamberSetup/after_install/clear_uninstall_temp_dir.h"

#include "TamberSetup/setup_context.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"

namespace after_install {

void ClearUninstallTempDir::Run(task_object::RuntimeObject* /*node*/) {
  base::FilePath temp_dir;
  // An empty path names no folder of ours.
  if (!setup::SetupContext::GetFilePath("DeleteFileTempPath", &temp_dir) || temp_dir.empty()) {
    return;
  }
  if (base::DeleteFile(temp_dir, true)) return;
  // Files still in use keep the folder; it goes at the next restart. Paths too long for
  // the restart list are refused there and stay behind, silently like every failure here.
  static_cast<void>(base::ScheduleDeleteAtRestart(temp_dir));
}

}  // namespace after_install
