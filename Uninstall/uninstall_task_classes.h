#ifndef UNINSTALL_UNINSTALL_TASK_CLASSES_H_
#define UNINSTALL_UNINSTALL_TASK_CLASSES_H_

namespace uninstall {

// Fills the task class table with the uninstaller's classes, in their fixed order.
// Called once, first thing in the entry point.
void RegisterUninstallTaskClasses();

}  // namespace uninstall

#endif  // UNINSTALL_UNINSTALL_TASK_CLASSES_H_
