#ifndef TAMBERSETUP_TASK_DISPATCHER_H_
#define TAMBERSETUP_TASK_DISPATCHER_H_

#include "base/win/windows_include.h"

#include <cstdint>
#include <vector>

#include "TamberSetup/task_xml_parser.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"

namespace task_object {
class RuntimeObject;
class TaskContext;
}  // namespace task_object

namespace task {

// Binds to one thread and tells whether a caller is on it.
class ThreadChecker {
 public:
  ThreadChecker();
  // Binds the calling thread when none is bound.
  bool CalledOnValidThread();
  void DetachFromThread();

 private:
  base::Lock lock_;
  DWORD thread_id_ = 0;
};

// Drives the task graph: loads it, moves to DISPATCH, starts the start node, and after
// every finished node starts the Out targets whose awaited nodes have all finished and
// whose first condition holds against the setup context.
class TaskDispatcher {
 public:
  static constexpr uint16_t kGraphResourceId = 4000;

  static TaskDispatcher* GetInstance();

  // Reads the graph from the module's "XML" resource (4000 unless a test names another)
  // and, when it is sound, posts the start of the run to DISPATCH. False when the graph
  // cannot be read or DISPATCH does not take the start.
  [[nodiscard]] bool LoadGraph(HMODULE module, uint16_t resource_id = kGraphResourceId);

  void RunOutObjects(const std::vector<base::RefPtr<task_object::RuntimeObject>>& out_objects,
                     task_object::RuntimeObject* finished);

  task_object::TaskContext* context() const { return context_.get(); }

 private:
  friend struct TaskDispatcherTraits;

  TaskDispatcher();
  ~TaskDispatcher();

  void Init2();
  void InternalInit();

  task_object::TaskXmlParser parser_;
  base::RefPtr<task_object::TaskContext> context_;
  ThreadChecker thread_checker_;
};

}  // namespace task

#endif  // TAMBERSETUP_TASK_DISPATCHER_H_
