#ifndef TAMBERSETUP_UNINSTALL_TASKBAR_UNPIN_SHORT_LINK_H_
#define TAMBERSETUP_UNINSTALL_TASKBAR_UNPIN_SHORT_LINK_H_

#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/task_base.h"

namespace uninstall {

// Unpins from the taskbar and the Start menu every pinned shortcut of the current user
// whose target lies inside the install folder ("PreviousInstallPath"). Silent: what
// cannot be unpinned stays pinned.
class TaskbarUnpinShortLink : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

// Asks the shell's pinned-list service to unpin the shortcut file at `shortcut_path`.
// Sets up a single-threaded COM apartment for the call and ends it again. Returns the
// result of the last COM or shell call made.
[[nodiscard]] HRESULT UnpinFromStartAndTaskbar(const std::wstring& shortcut_path);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_TASKBAR_UNPIN_SHORT_LINK_H_
