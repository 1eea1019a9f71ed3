#ifndef TAMBERSETUP_UNINSTALL_CHECK_OVRIN_RUNNING_H_
#define TAMBERSETUP_UNINSTALL_CHECK_OVRIN_RUNNING_H_

#include "TamberSetup/task_base.h"

namespace uninstall {

// Waits, with the user's Retry, until no process of the product runs, then ends the
// product's protection process. Writes "CheckResult" = "ResultOK", or "ResultCancel" when
// the user gives up. A silent uninstall does not wait: a running product leaves it
// cancelled, recorded in the outcome, with the product and its protection untouched.
class CheckOvrinRunning : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_CHECK_OVRIN_RUNNING_H_
