/*
 * Keeps the task graph's definitions and nodes in maps keyed by the FNV-1a hash of each name, so
 * every lookup and insert hashes the name first. An add never replaces: a second entry under the
 * same hash is refused and the first stays. The destructor breaks the links between nodes before
 * it releases the maps.
 */
#include "TamberSetup/task_context.h"

#include <utility>

#include "base/hash/fnv1a.h"
#include "base/logging.h"

namespace task_object {

TaskProto::TaskProto(std::string name, std::string class_name)
    : name_(std::move(name)), class_name_(std::move(class_name)) {}

TaskProto::~TaskProto() = default;

TaskContext::TaskContext() = default;

TaskContext::~TaskContext() {
  // Nodes hold each other and their protos; without this they would never be freed.
  for (auto& [hash, node] : runtime_objects_) node->ClearLinks();
  // The start node is released only after every link is cleared, so it cannot keep other nodes
  // alive.
  start_runtime_object_.reset();
  runtime_objects_.clear();
  task_protos_.clear();
}

TaskProto* TaskContext::FindTaskProto(std::string_view name) const {
  auto it = task_protos_.find(base::Fnv1aHash(name));
  return it == task_protos_.end() ? nullptr : it->second.get();
}

bool TaskContext::AddTaskProto(base::RefPtr<TaskProto> proto) {
  const uint32_t hash = base::Fnv1aHash(proto->name());
  // emplace leaves an existing entry in place; .second is false when the hash was already taken.
  return task_protos_.emplace(hash, std::move(proto)).second;
}

RuntimeObject* TaskContext::FindRuntimeObject(std::string_view name) const {
  auto it = runtime_objects_.find(base::Fnv1aHash(name));
  return it == runtime_objects_.end() ? nullptr : it->second.get();
}

bool TaskContext::AddRuntimeObject(base::RefPtr<RuntimeObject> node) {
  const uint32_t hash = base::Fnv1aHash(node->name());
  return runtime_objects_.emplace(hash, std::move(node)).second;
}

bool TaskContext::AllDefined() const {
  // The walk follows hash order, not name order, and stops at the first node that is still a
  // placeholder.
  for (const auto& [hash, node] : runtime_objects_) {
    if (!node->defined()) {
      NOT_REACHED() << node->name();
      return false;
    }
  }
  return true;
}

}  // namespace task_object
