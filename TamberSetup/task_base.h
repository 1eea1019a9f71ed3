#ifndef TAMBERSETUP_TASK_BASE_H_
#define TAMBERSETUP_TASK_BASE_H_

#include "base/win/windows_include.h"

#include <memory>
#include <string_view>

#include "base/memory/ref_counted.h"

namespace base {
class TaskRunner;
class Thread;
}  // namespace base

namespace task_object {
class RuntimeObject;
}

namespace task {

// One run of one graph node. The dispatcher creates it from the task class table, and
// RunTask posts Run to the node's thread; when Run returns, OnRunTaskEnd comes back to
// the dispatcher's thread, starts the following nodes and deletes the task. Task classes
// override only Run and keep no state: what a task finds out goes into the setup context.
class TaskBase {
 public:
  TaskBase();
  virtual ~TaskBase();
  TaskBase(const TaskBase&) = delete;
  TaskBase& operator=(const TaskBase&) = delete;

  // Posts Run to the task's runner, or to a new thread of its own without one. When the
  // thread cannot start or the runner refuses, the run of the graph ends with a failure.
  virtual void RunTask(task_object::RuntimeObject* node);
  virtual void SetTaskRunner(base::RefPtr<base::TaskRunner> task_runner);
  virtual void Run(task_object::RuntimeObject* node) = 0;
  virtual void OnRunTaskEnd(task_object::RuntimeObject* node);

 private:
  base::RefPtr<base::TaskRunner> task_runner_;
  std::unique_ptr<base::Thread> own_thread_;
};

// The task class table: class names to factories, in a fixed order; the first entry of
// a name wins.
struct TaskClassEntry {
  TaskBase* (*factory)();
  const char* class_name;
};

constexpr int kMaxTaskClasses = 96;

// Appends an entry while the table has room; a full table drops it without a message.
void RegisterTaskClass(const TaskClassEntry* entry);
// A new task of the named class (exact, case-sensitive), or null.
std::unique_ptr<TaskBase> CreateTaskByClassName(std::string_view class_name);

// Waits until every task whose Run was posted has come back through OnRunTaskEnd, at most
// `timeout_ms`; true when none is left. The exit task quits the main loop from inside its
// Run, so without this wait DISPATCH could stop before the exit task's own end arrives.
[[nodiscard]] bool WaitForTasksToFinish(DWORD timeout_ms);

template <typename T>
TaskBase* NewTask() {
  return new T();
}

}  // namespace task

#endif  // TAMBERSETUP_TASK_BASE_H_
