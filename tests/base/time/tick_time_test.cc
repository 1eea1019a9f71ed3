/*
 * Checks three time helpers against tables of expected values: TickWrapExtender turning 32-bit
 * tick readings into a 64-bit count that keeps rising past each wrap, TimeTicks::Now giving
 * millisecond-grained microseconds that never go back, and TimeDelta rounding microseconds up to
 * whole milliseconds.
 */
#include "base/time/tick_time.h"

#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(TickWrapExtenderTest, CarriesReadingsPastEachWrap) {
  // 2^32, what each wrap adds: 0xFFFFFFFF then 3 extends to 4294967299.
  constexpr int64_t kWrap = int64_t{1} << 32;
  struct Step {
    DWORD reading;
    int64_t extended;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"no wrap", {{0, 0}, {5, 5}, {5, 5}, {0xFFFFFFFF, 0xFFFFFFFF}}},
      {"one wrap", {{0xFFFFFFF0, 0xFFFFFFF0}, {0xFFFFFFFF, 0xFFFFFFFF}, {3, kWrap + 3}, {10, kWrap + 10}}},
      {"wrap to zero", {{0xFFFFFFFF, 0xFFFFFFFF}, {0, kWrap}}},
      {"two wraps", {{0xF0000000, 0xF0000000}, {1, kWrap + 1}, {0xF0000000, kWrap + 0xF0000000},
                     {2, 2 * kWrap + 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh extender per case, so wraps seen in one case never carry into the next.
    TickWrapExtender extender;
    for (const Step& step : c.steps) EXPECT_EQ(step.extended, extender.Extend(step.reading));
  }
}

TEST(TickTimeTest, NowIsMicrosecondsOfTheMillisecondClockAndNeverGoesBack) {
  TimeTicks first = TimeTicks::Now();
  EXPECT_FALSE(first.is_null());
  // The clock counts milliseconds, so every reading in microseconds is a multiple of 1000.
  EXPECT_EQ(0, first.ToMicroseconds() % 1000);
  TimeTicks previous = first;
  for (int i = 0; i < 1000; ++i) {
    TimeTicks now = TimeTicks::Now();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(TimeDeltaTest, MillisecondsRoundUpAndNeverGoNegative) {
  struct Case {
    const char* name;
    int64_t microseconds;
    int64_t milliseconds;
  } cases[] = {{"zero", 0, 0}, {"one", 1, 1}, {"exact", 3000, 3}, {"over", 3001, 4},
               {"negative", -2500, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 3001 µs rounds up to 4 ms, 1 µs to 1, and -2500 is clamped to 0.
    EXPECT_EQ(c.milliseconds, TimeDelta::FromMicroseconds(c.microseconds).InMillisecondsRoundedUp());
  }
}

}  // namespace
}  // namespace base
