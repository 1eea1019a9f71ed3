#ifndef TAMBERSETUP_UNINSTALL_DELETE_FILES_H_
#define TAMBERSETUP_UNINSTALL_DELETE_FILES_H_

#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/task_base.h"

namespace uninstall {

// Takes the product off the machine: carries out the uninstall manifest (modules,
// companion uninstallers, registry entries, files, folders) and the fixed clean-up.
// Everything is best effort; only a missing or unreadable manifest ends it early.
class DeleteFiles : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

// Removes a key whose last value and subkey are gone, then each parent that has become
// empty in turn, keeping the first `floor` components of the subkey whatever they hold.
void RemoveEmptiedKeys(HKEY root, std::wstring sub_key, size_t floor = 0);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_DELETE_FILES_H_
