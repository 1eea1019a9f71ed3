/*
 * Tests for AtExitManager: callbacks registered with the static RegisterCallback run newest first
 * when the manager is destroyed, ProcessCallbacksNow runs the pending ones and then forgets them,
 * and a callback registered while others are running still runs. Each test clears the global
 * g_order first, and Record appends to it, so the expected vectors give the exact run order. The
 * nested-manager test expects an inner ShadowAtExitManager to run only what was registered while
 * it existed, and to leave the outer one's callbacks for later.
 */
#include "base/at_exit.h"

#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// Stands in front of any process-wide manager for the length of one test.
class ShadowAtExitManager : public AtExitManager {
 public:
  ShadowAtExitManager() : AtExitManager(true) {}
};

std::vector<int> g_order;

// The argument must point at an int that is still alive when the manager runs, which is why each
// test's locals outlive its manager's scope.
void Record(void* argument) { g_order.push_back(*static_cast<int*>(argument)); }

// Kept global so it is still alive when the callback registered during processing runs; 99 differs
// from every value the tests register.
int g_late = 99;
void RecordAndRegisterLate(void* argument) {
  Record(argument);
  AtExitManager::RegisterCallback(&Record, &g_late);
}

TEST(AtExitManagerTest, DestructionRunsCallbacksNewestFirst) {
  int values[] = {1, 2, 3};
  g_order.clear();
  {
    ShadowAtExitManager manager;
    for (int& value : values) AtExitManager::RegisterCallback(&Record, &value);
    EXPECT_TRUE(g_order.empty());
  }
  // Registered in the order 1, 2, 3 and run newest first, so the order is 3, 2, 1.
  EXPECT_EQ((std::vector<int>{3, 2, 1}), g_order);
}

TEST(AtExitManagerTest, ProcessCallbacksNowRunsEachOnce) {
  int first = 1, second = 2;
  g_order.clear();
  ShadowAtExitManager manager;
  AtExitManager::RegisterCallback(&Record, &first);
  AtExitManager::ProcessCallbacksNow();
  AtExitManager::RegisterCallback(&Record, &second);
  AtExitManager::ProcessCallbacksNow();
  // Nothing is pending by now, so g_order keeps only 1 and 2.
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ((std::vector<int>{1, 2}), g_order);
}

TEST(AtExitManagerTest, CallbackRegisteredWhileProcessingRunsNextAndNothingIsLost) {
  int first = 1, second = 2;
  g_order.clear();
  {
    ShadowAtExitManager manager;
    AtExitManager::RegisterCallback(&Record, &first);
    AtExitManager::RegisterCallback(&RecordAndRegisterLate, &second);
  }
  // Newest first: second records 2 and registers g_late, which runs before the older first, giving
  // 2, 99, 1.
  EXPECT_EQ((std::vector<int>{2, 99, 1}), g_order);
}

TEST(AtExitManagerTest, ShadowManagerKeepsOuterCallbacksUntilOuterEnds) {
  int outer_value = 1, inner_value = 2;
  g_order.clear();
  {
    ShadowAtExitManager outer;
    AtExitManager::RegisterCallback(&Record, &outer_value);
    {
      ShadowAtExitManager inner;
      AtExitManager::RegisterCallback(&Record, &inner_value);
    }
    EXPECT_EQ((std::vector<int>{2}), g_order);
  }
  EXPECT_EQ((std::vector<int>{2, 1}), g_order);
}

}  // namespace
}  // namespace base
