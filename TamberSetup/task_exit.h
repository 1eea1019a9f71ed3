#ifndef TAMBERSETUP_TASK_EXIT_H_
#define TAMBERSETUP_TASK_EXIT_H_

#include "TamberSetup/task_base.h"

// The end of the graph: asks the main (UI) loop to quit once it is idle.
class TaskExit : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

#endif  // TAMBERSETUP_TASK_EXIT_H_
