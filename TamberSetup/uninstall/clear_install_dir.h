#ifndef TAMBERSETUP_UNINSTALL_CLEAR_INSTALL_DIR_H_
#define TAMBERSETUP_UNINSTALL_CLEAR_INSTALL_DIR_H_

#include "TamberSetup/task_base.h"

namespace uninstall {

// Removes the leftovers that the manifest does not list: the product's folders in the
// user's application data, a few files and plug-in folders of the install folder, the
// browser and shared plug-ins, and the "oversion" value. The install folder itself stays.
class ClearInstallDir : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_CLEAR_INSTALL_DIR_H_
