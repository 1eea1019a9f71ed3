#ifndef TAMBERSETUP_TASK_BASE_H_
#define TAMBERSETUP_TASK_BASE_H_

namespace task_object {
class RuntimeObject;
}

namespace task {

class TaskBase {
 public:
  virtual ~TaskBase() = default;
  virtual void Run(task_object::RuntimeObject* node) = 0;
};

}  // namespace task

#endif  // TAMBERSETUP_TASK_BASE_H_
