/*
 * Checks that a loop's proxy forwards posts to that loop, rounds a microsecond delay up to a
 * millisecond, and knows which thread it belongs to. It also checks that the proxy refuses posts
 * once its loop is gone. The second test holds the proxy past the life of its thread so that the
 * refusal path runs.
 */
#include "base/message_loop/message_loop_proxy_impl.h"

#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

void Append(std::vector<int>* order, int value) { order->push_back(value); }
void QuitCurrent() { MessageLoop::current()->Quit(); }

TEST(MessageLoopProxyImplTest, ForwardsToItsLoopAndRoundsMicrosecondsUp) {
  MessageLoop loop;
  RefPtr<MessageLoopProxy> proxy = loop.message_loop_proxy();
  EXPECT_EQ(loop.proxy_impl(), proxy.get());
  std::vector<int> order;
  // Non-nestable, yet it still runs first: no run is nested here, so queue order alone decides.
  EXPECT_TRUE(proxy->PostNonNestableTask(FROM_HERE, Bind(&Append, &order, 1)));
  // 1 µs becomes 1 ms: a delayed task, overtaken by the immediate one posted after it.
  EXPECT_TRUE(proxy->PostDelayedTask(FROM_HERE, Bind(&Append, &order, 3), TimeDelta::FromMicroseconds(1)));
  EXPECT_TRUE(proxy->PostDelayedTask(FROM_HERE, Bind(&Append, &order, 2), TimeDelta()));
  // The quit is the last task, posted after task 3's 1 ms delay, so all three have run before Run
  // returns.
  EXPECT_TRUE(proxy->PostDelayedTask(FROM_HERE, Bind(&QuitCurrent), int64_t{20}));
  loop.Run();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

TEST(MessageLoopProxyImplTest, KnowsItsThreadAndRefusesPostsOnceTheLoopIsGone) {
  RefPtr<MessageLoopProxy> proxy;
  bool belongs_on_own_thread = false;
  {
    // Leaving this block stops the thread and destroys its loop, so the posts below find no loop
    // to take them.
    Thread thread("proxy_owner");
    ASSERT_TRUE(thread.Start());
    proxy = thread.message_loop()->message_loop_proxy();
    EXPECT_FALSE(proxy->BelongsToCurrentThread());
    // This runs on the owning thread; the flag is read only after the block has stopped that
    // thread.
    thread.message_loop()->PostTask(
        FROM_HERE, Bind([&] { belongs_on_own_thread = proxy->BelongsToCurrentThread(); }));
  }
  EXPECT_TRUE(belongs_on_own_thread);
  std::vector<int> order;
  EXPECT_FALSE(proxy->PostTask(FROM_HERE, Bind(&Append, &order, 1)));
  EXPECT_FALSE(proxy->PostNonNestableTask(FROM_HERE, Bind(&Append, &order, 1)));
  EXPECT_FALSE(proxy->BelongsToCurrentThread());
  // The last reference goes after the loop: deleted at once, on this thread.
  proxy = nullptr;
}

}  // namespace
}  // namespace base
