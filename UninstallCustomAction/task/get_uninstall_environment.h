#ifndef UNINSTALLCUSTOMACTION_TASK_GET_UNINSTALL_ENVIRONMENT_H_
#define UNINSTALLCUSTOMACTION_TASK_GET_UNINSTALL_ENVIRONMENT_H_

#include "TamberSetup/task_base.h"

namespace uninstall {

// Finds the installation to remove from the product's registry key, its install folder
// and its uninstall manifest, and records it in the setup context. Its last write,
// "NeedUnistall" = "true" or "false", chooses the graph's path.
class GetUninstallEnvironment : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

}  // namespace uninstall

#endif  // UNINSTALLCUSTOMACTION_TASK_GET_UNINSTALL_ENVIRONMENT_H_
