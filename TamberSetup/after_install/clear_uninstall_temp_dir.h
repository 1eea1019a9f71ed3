#ifndef TAMBERSETUP_AFTER_INSTALL_CLEAR_UNINSTALL_TEMP_DIR_H_
#define TAMBERSETUP_AFTER_INSTALL_CLEAR_UNINSTALL_TEMP_DIR_H_

#include "TamberSetup/task_base.h"

namespace after_install {

// The end of the removal: sweeps what is left of the product's own places
// (uninstall/leftover_sweep.h), removes the finishing entries, and removes the folder
// into which files were moved aside ("DeleteFileTempPath") once nothing more is moved
// there; what cannot go now goes at the next restart.
class ClearUninstallTempDir : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

}  // namespace after_install

#endif  // TAMBERSETUP_AFTER_INSTALL_CLEAR_UNINSTALL_TEMP_DIR_H_
