#ifndef TAMBERSETUP_UNINSTALL_START_UNINSTALL_H_
#define TAMBERSETUP_UNINSTALL_START_UNINSTALL_H_

#include "TamberSetup/task_base.h"

namespace uninstall {

// The first task: lets only one uninstaller go on and asks the user to confirm (a silent
// uninstall takes the confirmation as given). Writes "CheckResult" = "ResultOK" or
// "ResultCancel", and records in the outcome when another uninstaller runs.
class StartUninstall : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_START_UNINSTALL_H_
