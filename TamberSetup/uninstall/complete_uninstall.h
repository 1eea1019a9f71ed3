#ifndef TAMBERSETUP_UNINSTALL_COMPLETE_UNINSTALL_H_
#define TAMBERSETUP_UNINSTALL_COMPLETE_UNINSTALL_H_

#include "TamberSetup/task_base.h"

namespace uninstall {

// Tells the user that the product has been removed, and waits until the box is closed.
// The same box ends the run when there was nothing to remove. When the removal failed or
// was partial, an error box says so instead and names the log. A silent uninstall shows
// nothing: its exit code tells.
class CompleteUninstall : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_COMPLETE_UNINSTALL_H_
