#ifndef TAMBERSETUP_TASK_CONTEXT_H_
#define TAMBERSETUP_TASK_CONTEXT_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "TamberSetup/runtime_object.h"
#include "base/memory/ref_counted.h"

namespace task_object {

// A task definition: the registered task class that runs the nodes under it.
class TaskProto : public base::RefCountedThreadSafe<TaskProto> {
 public:
  TaskProto(std::string name, std::string class_name);
  TaskProto(const TaskProto&) = delete;
  TaskProto& operator=(const TaskProto&) = delete;

  const std::string& name() const { return name_; }
  const std::string& class_name() const { return class_name_; }

 private:
  friend struct base::DefaultRefCountedThreadSafeTraits<TaskProto>;
  ~TaskProto();

  const std::string name_;
  const std::string class_name_;
};

// The task graph: definitions and nodes keyed by the FNV-1a hash of their names (names
// with the same hash are one entry), and the node that runs first.
class TaskContext : public base::RefCountedThreadSafe<TaskContext> {
 public:
  using TaskProtoMap = std::map<uint32_t, base::RefPtr<TaskProto>>;
  using RuntimeObjectMap = std::map<uint32_t, base::RefPtr<RuntimeObject>>;

  TaskContext();
  TaskContext(const TaskContext&) = delete;
  TaskContext& operator=(const TaskContext&) = delete;

  // Null when no definition has that name.
  TaskProto* FindTaskProto(std::string_view name) const;
  // Keeps an existing entry of the same name; returns whether `proto` went in.
  [[nodiscard]] bool AddTaskProto(base::RefPtr<TaskProto> proto);

  // Null when no node has that name.
  RuntimeObject* FindRuntimeObject(std::string_view name) const;
  // Keeps an existing entry of the same name; returns whether `node` went in.
  [[nodiscard]] bool AddRuntimeObject(base::RefPtr<RuntimeObject> node);

  RuntimeObject* start_runtime_object() const { return start_runtime_object_.get(); }
  void set_start_runtime_object(base::RefPtr<RuntimeObject> node) {
    start_runtime_object_ = std::move(node);
  }

  // True when every node has been defined, not merely named.
  bool AllDefined() const;

  const TaskProtoMap& task_protos() const { return task_protos_; }
  const RuntimeObjectMap& runtime_objects() const { return runtime_objects_; }

 protected:
  friend struct base::DefaultRefCountedThreadSafeTraits<TaskContext>;
  virtual ~TaskContext();

 private:
  TaskProtoMap task_protos_;
  RuntimeObjectMap runtime_objects_;
  base::RefPtr<RuntimeObject> start_runtime_object_;
};

}  // namespace task_object

#endif  // TAMBERSETUP_TASK_CONTEXT_H_
