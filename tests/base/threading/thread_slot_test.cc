/*
 * Checks that ThreadSlot keeps one value per thread: a new thread reads null, its own Set is
 * visible only to it, and the setting thread's value survives.
 */
#include "base/threading/thread_slot.h"

#include "gtest/gtest.h"

namespace base {
namespace {

struct SlotUse {
  ThreadSlot* slot;
  // Starts non-null, so a null result proves the other thread's Get ran and returned null.
  void* before = reinterpret_cast<void*>(1);
  void* after = nullptr;
};

DWORD WINAPI UseSlotOnOtherThread(void* argument) {
  auto* use = static_cast<SlotUse*>(argument);
  use->before = use->slot->Get();
  use->slot->Set(use);
  use->after = use->slot->Get();
  return 0;
}

TEST(ThreadSlotTest, EachThreadSeesItsOwnValue) {
  ThreadSlot slot;
  EXPECT_EQ(nullptr, slot.Get());
  int mine = 0;
  slot.Set(&mine);

  SlotUse use{&slot};
  HANDLE thread = ::CreateThread(nullptr, 0, &UseSlotOnOtherThread, &use, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);

  EXPECT_EQ(nullptr, use.before);
  EXPECT_EQ(&use, use.after);
  EXPECT_EQ(&mine, slot.Get());
}

}  // namespace
}  // namespace base
