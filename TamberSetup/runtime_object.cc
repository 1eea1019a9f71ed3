/*
 * Keeps a graph node's bookkeeping: the nodes it awaits with their finished marks, its conditions
 * and parameters, its Out targets, and the task made for the current run. CreateTask builds the
 * task from the proto's class name, and Start then points the task at the node's setup thread and
 * runs it. ClearLinks drops the node's references so that the owner can break the graph's cycles.
 */
#include "TamberSetup/runtime_object.h"

#include "TamberSetup/task_context.h"
#include "base/logging.h"

namespace task_object {

RuntimeObject::RuntimeObject(std::string name) : name_(std::move(name)) {}

RuntimeObject::~RuntimeObject() = default;

void RuntimeObject::SetTaskProto(base::RefPtr<TaskProto> proto) {
  task_proto_ptr_ = std::move(proto);
}

void RuntimeObject::AddInObject(base::RefPtr<RuntimeObject> node) {
  in_objects_.emplace(std::move(node), false);
}

bool RuntimeObject::MarkInObjectFinished(const RuntimeObject* node) {
  // A raw pointer is enough to search with, because AddressLess is transparent and orders by
  // address, so no RefPtr has to be built.
  auto it = in_objects_.find(node);
  if (it == in_objects_.end()) return false;
  it->second = true;
  return true;
}

bool RuntimeObject::AllInObjectsFinished() const {
  for (const auto& [node, finished] : in_objects_) {
    if (!finished) return false;
  }
  return true;
}

void RuntimeObject::AddCondition(std::string key, std::string value) {
  conditions_.emplace_back(std::move(key), std::move(value));
}

void RuntimeObject::ClearLinks() {
  in_objects_.clear();
  out_objects_.clear();
  task_proto_ptr_.reset();
}

bool RuntimeObject::CreateTask() {
  ASSERT_DEBUG(task_proto_ptr_);
  if (task_) {
    LOG_LINE(WARNING) << "task of node " << name_ << " is still running; not started again";
    return false;
  }
  // With no proto, task_ stays empty and the node reports false below.
  if (task_proto_ptr_) task_ = task::CreateTaskByClassName(task_proto_ptr_->class_name());
  ASSERT_DEBUG(task_ != NULL);
  if (!task_) {
    // The graph goes no further along this node, so the run may never end: say why.
    LOG_LINE(ERROR) << "node " << name_ << ": task class "
                    << (task_proto_ptr_ ? task_proto_ptr_->class_name() : std::string())
                    << " is not registered";
  }
  return task_ != nullptr;
}

void RuntimeObject::Start() {
  ASSERT_DEBUG(task_ != NULL);
  if (!task_) return;
  // Only identifiers 0 to 2 get a runner here; ID_COUNT leaves the task's runner as it was.
  if (setup_thread_id_ < setup::SetupThread::ID_COUNT) {
    task_->SetTaskRunner(base::MakeRefCounted<setup::SetupThreadMessageLoopProxy>(
        static_cast<setup::SetupThread::ID>(setup_thread_id_)));
  }
  task_->RunTask(this);
}

}  // namespace task_object
