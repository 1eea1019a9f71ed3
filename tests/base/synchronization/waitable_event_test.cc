/*
 * Checks WaitableEvent's timed waits: a zero timeout returns at once, a manual event stays
 * signalled until Reset while an automatic one satisfies a single wait, and the
 * microseconds-to-milliseconds conversion rounds up and clamps.
 */
#include "base/synchronization/waitable_event.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(WaitableEventTest, ZeroTimedWaitOnUnsignalledEventFailsAtOnce) {
  WaitableEvent event(true, false);
  DWORD start = ::GetTickCount();
  EXPECT_FALSE(event.TimedWait(0));
  // The 100 ms bound only catches a wait that blocked.
  EXPECT_LT(::GetTickCount() - start, 100u);
}

TEST(WaitableEventTest, ManualStaysSignalledAutoResetsAfterOneWaiter) {
  WaitableEvent manual(true, true);
  EXPECT_TRUE(manual.TimedWait(0));
  EXPECT_TRUE(manual.TimedWait(0));
  manual.Reset();
  EXPECT_FALSE(manual.TimedWait(0));

  WaitableEvent automatic(false, false);
  automatic.Signal();
  EXPECT_TRUE(automatic.TimedWait(1000));
  EXPECT_FALSE(automatic.TimedWait(0));
}

// Rows: a negative value gives 0, 2001 microseconds gives 3 ms, and 2^50 microseconds is capped at
// INFINITE - 1, so a long wait never becomes an endless one.
TEST(WaitableEventTest, MicrosecondsRoundUpToMilliseconds) {
  struct Case {
    const char* name;
    int64_t microseconds;
    DWORD milliseconds;
  } cases[] = {
      {"negative", -5, 0},
      {"zero", 0, 0},
      {"one", 1, 1},
      {"exact", 2000, 2},
      {"just over", 2001, 3},
      {"beyond 32 bits", int64_t{1} << 50, INFINITE - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.milliseconds, WaitableEvent::MicrosecondsToWaitMilliseconds(c.microseconds));
  }
}

}  // namespace
}  // namespace base
