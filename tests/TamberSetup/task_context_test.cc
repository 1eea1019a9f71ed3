/*
 * Tests TaskContext, the table of task prototypes and runtime nodes that a graph is built into.
 * One test links nodes into cycles and checks that dropping the context frees every reference it
 * and those links held, while a node still deletes the task it owns. Another shows that entries
 * are keyed by the FNV-1a hash of their name, so a second name with the same hash is refused and a
 * lookup by it finds the first entry. A third checks that AllDefined turns true only once every
 * added node is marked defined.
 */
#include "TamberSetup/task_context.h"

#include <memory>

#include "TamberSetup/runtime_object.h"
#include "TamberSetup/task_base.h"
#include "base/hash/fnv1a.h"
#include "base/memory/ref_counted.h"
#include "gtest/gtest.h"

namespace task_object {
namespace {

// Tells the test when the node that owns it lets it go.
class TrackedTask : public task::TaskBase {
 public:
  // The flag belongs to the test and must outlive the task, since the destructor writes through
  // the pointer.
  explicit TrackedTask(bool* deleted) : deleted_(deleted) {}
  ~TrackedTask() override { *deleted_ = true; }
  void Run(RuntimeObject*) override {}

 private:
  bool* deleted_;
};

// A and B hold each other in both directions and C holds itself, so unless the context cuts those
// links when it goes, each node's count stays above one.
TEST(TaskContextTest, DestructorFreesAGraphWithCycles) {
  auto context = base::MakeRefCounted<TaskContext>();
  auto proto_ab = base::MakeRefCounted<TaskProto>("AB", "ClassAB");
  auto proto_c = base::MakeRefCounted<TaskProto>("C", "ClassC");
  auto a = base::MakeRefCounted<RuntimeObject>("A");
  auto b = base::MakeRefCounted<RuntimeObject>("B");
  auto c = base::MakeRefCounted<RuntimeObject>("C");
  ASSERT_TRUE(context->AddTaskProto(proto_ab));
  ASSERT_TRUE(context->AddTaskProto(proto_c));
  ASSERT_TRUE(context->AddRuntimeObject(a));
  ASSERT_TRUE(context->AddRuntimeObject(b));
  ASSERT_TRUE(context->AddRuntimeObject(c));
  context->set_start_runtime_object(a);

  // A and B lead to each other and wait for each other; C waits for and leads to itself.
  a->AddOutObject(b);
  b->AddOutObject(a);
  a->AddInObject(b);
  b->AddInObject(a);
  c->AddOutObject(c);
  c->AddInObject(c);
  a->SetTaskProto(proto_ab);
  b->SetTaskProto(proto_ab);
  c->SetTaskProto(proto_c);
  bool task_deleted = false;
  c->set_task(std::make_unique<TrackedTask>(&task_deleted));

  // This drops the test's only reference to the context, so its destructor runs here and must
  // release both its tables and the links between nodes.
  context.reset();

  // Only the test's own references remain.
  EXPECT_TRUE(a->HasOneRef());
  EXPECT_TRUE(b->HasOneRef());
  EXPECT_TRUE(c->HasOneRef());
  EXPECT_TRUE(proto_ab->HasOneRef());
  EXPECT_TRUE(proto_c->HasOneRef());
  // A node deletes the task it still holds.
  EXPECT_FALSE(task_deleted);
  // This drops c's last reference, so the node's destructor deletes the TrackedTask it held and
  // the flag turns true.
  c.reset();
  EXPECT_TRUE(task_deleted);
}

// The second Add returns false and leaves the first entry in place, so a lookup by "Node821602"
// returns the "Node86939" object and not null.
TEST(TaskContextTest, EntriesAreKeyedByNameHashAndTheFirstStays) {
  // Two names with one FNV-1a hash.
  static_assert(base::Fnv1aHash("Node86939") == base::Fnv1aHash("Node821602"));
  auto context = base::MakeRefCounted<TaskContext>();
  auto first = base::MakeRefCounted<RuntimeObject>("Node86939");
  EXPECT_TRUE(context->AddRuntimeObject(first));
  EXPECT_FALSE(context->AddRuntimeObject(base::MakeRefCounted<RuntimeObject>("Node821602")));
  EXPECT_EQ(first.get(), context->FindRuntimeObject("Node821602"));
  EXPECT_EQ(nullptr, context->FindRuntimeObject("Node"));

  auto proto = base::MakeRefCounted<TaskProto>("T", "First");
  EXPECT_TRUE(context->AddTaskProto(proto));
  EXPECT_FALSE(context->AddTaskProto(base::MakeRefCounted<TaskProto>("T", "Second")));
  EXPECT_EQ(proto.get(), context->FindTaskProto("T"));
  EXPECT_EQ(nullptr, context->FindTaskProto("U"));
}

// An empty context counts as all defined; with A defined and B not, the result is false until B is
// set too.
TEST(TaskContextTest, AllDefinedOnlyWhenNoPlaceholderIsLeft) {
  auto context = base::MakeRefCounted<TaskContext>();
  EXPECT_TRUE(context->AllDefined());
  auto a = base::MakeRefCounted<RuntimeObject>("A");
  auto b = base::MakeRefCounted<RuntimeObject>("B");
  ASSERT_TRUE(context->AddRuntimeObject(a));
  ASSERT_TRUE(context->AddRuntimeObject(b));
  a->set_defined();
  EXPECT_FALSE(context->AllDefined());
  b->set_defined();
  EXPECT_TRUE(context->AllDefined());
}

}  // namespace
}  // namespace task_object
