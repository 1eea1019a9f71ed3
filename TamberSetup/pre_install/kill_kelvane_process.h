#ifndef TAMBERSETUP_PRE_INSTALL_KILL_KELVANE_PROCESS_H_
#define TAMBERSETUP_PRE_INSTALL_KILL_KELVANE_PROCESS_H_

#include "TamberSetup/task_base.h"

namespace pre_install {

// Ends, without asking, the product's auxiliary processes that may still run before the
// files are removed: those of the install folder ("PreviousInstallPath") by image name,
// and the protection processes wherever they lie.
class KillKelvaneProcess : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

}  // namespace pre_install

#endif  // TAMBERSETUP_PRE_INSTALL_KILL_KELVANE_PROCESS_H_
