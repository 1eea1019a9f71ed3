#ifndef BASE_TIME_TICK_TIME_H_
#define BASE_TIME_TICK_TIME_H_

#include <compare>
#include <cstdint>

#include "base/win/windows_include.h"

namespace base {

// A span of time in microseconds.
class TimeDelta {
 public:
  constexpr TimeDelta() = default;

  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) { return TimeDelta(ms * 1000); }

  constexpr int64_t InMicroseconds() const { return us_; }
  // Whole milliseconds, a partial one counting as a full one; never below 0.
  constexpr int64_t InMillisecondsRoundedUp() const { return us_ > 0 ? (us_ + 999) / 1000 : 0; }

  constexpr TimeDelta operator+(TimeDelta other) const { return TimeDelta(us_ + other.us_); }
  constexpr TimeDelta operator-(TimeDelta other) const { return TimeDelta(us_ - other.us_); }
  constexpr auto operator<=>(const TimeDelta&) const = default;

 private:
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// A point on the process's monotonic clock, in microseconds; zero means "none".
class TimeTicks {
 public:
  constexpr TimeTicks() = default;

  // Reads the millisecond system clock, carried past its 32-bit wrap.
  static TimeTicks Now();

  static constexpr TimeTicks FromMicroseconds(int64_t us) { return TimeTicks(us); }
  constexpr int64_t ToMicroseconds() const { return us_; }
  constexpr bool is_null() const { return us_ == 0; }

  constexpr TimeTicks operator+(TimeDelta delta) const {
    return TimeTicks(us_ + delta.InMicroseconds());
  }
  constexpr TimeDelta operator-(TimeTicks other) const {
    return TimeDelta::FromMicroseconds(us_ - other.us_);
  }
  constexpr auto operator<=>(const TimeTicks&) const = default;

 private:
  constexpr explicit TimeTicks(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// Turns readings of a 32-bit millisecond counter into a 64-bit count: each reading smaller
// than the one before means the counter wrapped, which adds 2^32 milliseconds. Readings
// must be fed in the order they were taken (the caller serialises reading and feeding).
class TickWrapExtender {
 public:
  int64_t Extend(DWORD reading) {
    if (reading < last_reading_) wraps_ += int64_t{1} << 32;
    last_reading_ = reading;
    return wraps_ + reading;
  }

 private:
  DWORD last_reading_ = 0;
  int64_t wraps_ = 0;
};

}  // namespace base

#endif  // BASE_TIME_TICK_TIME_H_
