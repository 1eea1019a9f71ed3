#ifndef UNINSTALLCUSTOMACTION_TASK_UNINSTALL_TARVO_H_
#define UNINSTALLCUSTOMACTION_TASK_UNINSTALL_TARVO_H_

#include "TamberSetup/task_base.h"

namespace uninstall {

// Starts the silent uninstaller of the sibling product Tarvo, when it is installed, and
// goes on without waiting for it.
class UninstallTarvo : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

}  // namespace uninstall

#endif  // UNINSTALLCUSTOMACTION_TASK_UNINSTALL_TARVO_H_
