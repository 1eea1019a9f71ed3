#include "TamberSetup/runtime_object.h"

#include "TamberSetup/task_context.h"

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

}  // namespace task_object
