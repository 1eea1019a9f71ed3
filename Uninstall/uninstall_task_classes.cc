/*
 * Registers the uninstaller's task classes. A fixed table pairs each class's factory,
 * task::NewTask instantiated for that class, with the class name as text, and each entry's address
 * is handed to task::RegisterTaskClass in table order. Thirteen classes are listed, drawn from the
 * setup, uninstall and custom action code.
 */
#include "Uninstall/uninstall_task_classes.h"

#include "TamberSetup/after_install/clear_uninstall_temp_dir.h"
#include "TamberSetup/pre_install/kill_kelvane_process.h"
#include "TamberSetup/task_base.h"
#include "TamberSetup/task_exit.h"
#include "TamberSetup/uninstall/check_ovrin_running.h"
#include "TamberSetup/uninstall/clear_install_dir.h"
#include "TamberSetup/uninstall/complete_uninstall.h"
#include "TamberSetup/uninstall/delete_files.h"
#include "TamberSetup/uninstall/start_uninstall.h"
#include "TamberSetup/uninstall/taskbar_unpin_short_link.h"
#include "UninstallCustomAction/task/get_uninstall_environment.h"
#include "UninstallCustomAction/task/uninstall_dazeri.h"
#include "UninstallCustomAction/task/uninstall_tarvo.h"
#include "UninstallCustomAction/task/uninstall_upload_result.h"

namespace uninstall {

// Each factory is a function template instance, so building the table runs no task code.
void RegisterUninstallTaskClasses() {
  // The order of the table; a class joins it once its Run does its work.
  static const task::TaskClassEntry kEntries[] = {
      {&task::NewTask<TaskExit>, "TaskExit"},
      {&task::NewTask<after_install::ClearUninstallTempDir>, "ClearUninstallTempDir"},
      {&task::NewTask<CheckOvrinRunning>, "CheckOvrinRunning"},
      {&task::NewTask<ClearInstallDir>, "ClearInstallDir"},
      {&task::NewTask<CompleteUninstall>, "CompleteUninstall"},
      {&task::NewTask<DeleteFiles>, "DeleteFiles"},
      {&task::NewTask<GetUninstallEnvironment>, "GetUninstallEnvironment"},
      {&task::NewTask<pre_install::KillKelvaneProcess>, "KillKelvaneProcess"},
      {&task::NewTask<StartUninstall>, "StartUninstall"},
      {&task::NewTask<TaskbarUnpinShortLink>, "TaskbarUnpinShortLink"},
      {&task::NewTask<UninstallDazeRi>, "UninstallDazeRi"},
      {&task::NewTask<UninstallTarvo>, "UninstallTarvo"},
      {&task::NewTask<UninstallUploadResult>, "UninstallUploadResult"},
  };
  // Pointers into kEntries are passed. Because the array is static, they stay valid after this
  // function returns, and a second call passes the same addresses.
  for (const task::TaskClassEntry& entry : kEntries) task::RegisterTaskClass(&entry);
}

}  // namespace uninstall
