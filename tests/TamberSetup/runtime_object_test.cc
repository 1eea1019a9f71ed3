/*
 * Checks the finished marks a RuntimeObject keeps for the nodes it awaits.
 */
#include "TamberSetup/runtime_object.h"

#include "base/memory/ref_counted.h"
#include "gtest/gtest.h"

namespace task_object {
namespace {

TEST(RuntimeObjectTest, FinishedMarksOfAwaitedNodes) {
  auto join = base::MakeRefCounted<RuntimeObject>("Join");
  auto a = base::MakeRefCounted<RuntimeObject>("A");
  auto b = base::MakeRefCounted<RuntimeObject>("B");
  auto other = base::MakeRefCounted<RuntimeObject>("Other");
  // A node that awaits nothing already counts as all finished.
  EXPECT_TRUE(join->AllInObjectsFinished());

  join->AddInObject(a);
  join->AddInObject(b);
  // Marking a node that is not awaited returns false and changes no mark.
  EXPECT_FALSE(join->MarkInObjectFinished(other.get()));
  EXPECT_TRUE(join->MarkInObjectFinished(a.get()));
  EXPECT_FALSE(join->AllInObjectsFinished());
  // Naming an awaited node again keeps its mark.
  join->AddInObject(a);
  EXPECT_EQ(2u, join->in_objects().size());
  EXPECT_TRUE(join->in_objects().at(a));
  EXPECT_TRUE(join->MarkInObjectFinished(b.get()));
  EXPECT_TRUE(join->AllInObjectsFinished());
  // Drops the links between the objects before the test's references go away.
  join->ClearLinks();
}

}  // namespace
}  // namespace task_object
