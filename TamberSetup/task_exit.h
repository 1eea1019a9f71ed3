#ifndef TAMBERSETUP_TASK_EXIT_H_
#define TAMBERSETUP_TASK_EXIT_H_

#include "TamberSetup/task_base.h"

// The end of the graph: asks the main (UI) loop to quit once it is idle.
class TaskExit : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

namespace task {

// What the program does at the end of every run, whichever exit node ends it, before the
// main loop is asked to quit: the executable closes what it shows. Set before the graph
// starts; none by default.
using RunEndHook = void (*)();
void SetRunEndHook(RunEndHook hook);

}  // namespace task

#endif  // TAMBERSETUP_TASK_EXIT_H_
