#ifndef UNINSTALLCUSTOMACTION_TASK_UNINSTALL_DAZERI_H_
#define UNINSTALLCUSTOMACTION_TASK_UNINSTALL_DAZERI_H_

#include <string>

#include "TamberSetup/task_base.h"

namespace uninstall {

// Tells the product's download component to prepare its own removal, and goes on
// without waiting for it.
class UninstallDazeRi : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

// The executable of the download component as its machine-wide COM registration gives
// it, quotes removed from both ends; empty when it is not registered.
std::wstring GetDazeRiServerPath();

}  // namespace uninstall

#endif  // UNINSTALLCUSTOMACTION_TASK_UNINSTALL_DAZERI_H_
