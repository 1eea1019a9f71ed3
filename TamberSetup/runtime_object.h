#ifndef TAMBERSETUP_RUNTIME_OBJECT_H_
#define TAMBERSETUP_RUNTIME_OBJECT_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TamberSetup/setup_thread.h"
#include "TamberSetup/task_base.h"
#include "base/memory/ref_counted.h"

namespace task_object {

class TaskProto;

// One node of the task graph. Nodes point at each other (awaited nodes and Out targets),
// so a graph is full of reference cycles; the owning TaskContext breaks them.
class RuntimeObject : public base::RefCountedThreadSafe<RuntimeObject> {
 public:
  // Awaited nodes, ordered by address, with their finished marks.
  struct AddressLess {
    using is_transparent = void;
    bool operator()(const base::RefPtr<RuntimeObject>& a,
                    const base::RefPtr<RuntimeObject>& b) const {
      return a.get() < b.get();
    }
    bool operator()(const base::RefPtr<RuntimeObject>& a, const RuntimeObject* b) const {
      return a.get() < b;
    }
    bool operator()(const RuntimeObject* a, const base::RefPtr<RuntimeObject>& b) const {
      return a < b.get();
    }
  };
  using InObjects = std::map<base::RefPtr<RuntimeObject>, bool, AddressLess>;
  using Condition = std::pair<std::string, std::string>;

  explicit RuntimeObject(std::string name);
  RuntimeObject(const RuntimeObject&) = delete;
  RuntimeObject& operator=(const RuntimeObject&) = delete;

  const std::string& name() const { return name_; }

  // 0 to 2 for a setup thread; ID_COUNT for a private thread of the node's own.
  int setup_thread_id() const { return setup_thread_id_; }
  void set_setup_thread_id(int id) { setup_thread_id_ = id; }

  TaskProto* task_proto() const { return task_proto_ptr_.get(); }
  void SetTaskProto(base::RefPtr<TaskProto> proto);

  // The task of the current run, owned by the node.
  task::TaskBase* task() const { return task_.get(); }
  void set_task(std::unique_ptr<task::TaskBase> task) { task_ = std::move(task); }

  const InObjects& in_objects() const { return in_objects_; }
  // Adds an awaited node, not finished; a node already awaited keeps its mark.
  void AddInObject(base::RefPtr<RuntimeObject> node);
  // Marks `node` finished if this node awaits it; returns whether it does.
  bool MarkInObjectFinished(const RuntimeObject* node);
  // True when every awaited node is marked finished (also when none is awaited).
  bool AllInObjectsFinished() const;

  const std::vector<Condition>& conditions() const { return conditions_; }
  void AddCondition(std::string key, std::string value);

  const std::vector<std::string>& in_params() const { return in_params_; }
  void AddInParam(std::string param) { in_params_.push_back(std::move(param)); }

  const std::vector<base::RefPtr<RuntimeObject>>& out_objects() const { return out_objects_; }
  void AddOutObject(base::RefPtr<RuntimeObject> node) { out_objects_.push_back(std::move(node)); }

  const std::vector<std::string>& out_params() const { return out_params_; }
  void AddOutParam(std::string param) { out_params_.push_back(std::move(param)); }

  // Whether the node's own RuntimeObject element has been read; a node that is only
  // named by others is a placeholder until then.
  bool defined() const { return defined_; }
  void set_defined() { defined_ = true; }

  // Drops the references to other graph objects: awaited nodes, Out targets, proto.
  void ClearLinks();

  // Makes the task of a new run from the proto's class. False when the class is not
  // registered, or when the task of an earlier start is still running (it is in use and
  // stays; the node is not started twice).
  [[nodiscard]] bool CreateTask();
  // Runs the task on the node's setup thread, or on a private thread without one.
  void Start();

 protected:
  friend struct base::DefaultRefCountedThreadSafeTraits<RuntimeObject>;
  virtual ~RuntimeObject();

 private:
  std::string name_;
  int setup_thread_id_ = setup::SetupThread::ID_COUNT;
  base::RefPtr<TaskProto> task_proto_ptr_;
  std::unique_ptr<task::TaskBase> task_;
  InObjects in_objects_;
  std::vector<Condition> conditions_;
  std::vector<std::string> in_params_;
  std::vector<base::RefPtr<RuntimeObject>> out_objects_;
  std::vector<std::string> out_params_;
  bool defined_ = false;
};

}  // namespace task_object

#endif  // TAMBERSETUP_RUNTIME_OBJECT_H_
