/*
 * Exercises MessageLoop on both a default and a UI loop. It covers the order of immediate,
 * zero-delay and delayed tasks, order under concurrent posting, and the delayed queue's tie-break
 * on a wrapping sequence number. It also covers what quitting and destruction do with leftover
 * tasks, nested runs, and the per-thread current loop. Tracker counts live bound objects, so a
 * test can see that a destroyed loop released every pending task, including those posted during
 * the release.
 */
#include "base/message_loop/message_loop.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Each test runs once per loop type; the name labels failures through SCOPED_TRACE.
struct LoopCase {
  const char* name;
  MessageLoop::Type type;
};
constexpr LoopCase kLoopCases[] = {{"default loop", MessageLoop::TYPE_DEFAULT},
                                   {"ui loop", MessageLoop::TYPE_UI}};

void Append(std::vector<int>* order, int value) { order->push_back(value); }
void QuitCurrent() { MessageLoop::current()->Quit(); }
void AppendAndQuit(std::vector<int>* order, int value) {
  order->push_back(value);
  QuitCurrent();
}

// Counts live instances; may post a task from its destructor.
class Tracker : public RefCountedThreadSafe<Tracker> {
 public:
  // The count is static and shared, so the test that reads it resets it first.
  static std::atomic<int> live;
  explicit Tracker(std::function<void()> on_destroy = {}) : on_destroy_(std::move(on_destroy)) {
    ++live;
  }

 private:
  // The traits type is what deletes a Tracker, so it needs access to the private destructor.
  friend struct DefaultRefCountedThreadSafeTraits<Tracker>;
  ~Tracker() {
    --live;
    // In the chain test this callback posts a task binding a new Tracker, so releasing one Tracker
    // can create the next.
    if (on_destroy_) on_destroy_();
  }
  std::function<void()> on_destroy_;
};
std::atomic<int> Tracker::live{0};

// The Tracker pointer is ignored; binding it as a RefPtr is what keeps a Tracker alive while the
// task waits in the queue.
void Touch(Tracker*, bool* ran) { *ran = true; }

TEST(MessageLoopTest, ImmediateAndZeroDelayTasksRunInPostingOrder) {
  for (const LoopCase& c : kLoopCases) {
    SCOPED_TRACE(c.name);
    MessageLoop loop(c.type);
    std::vector<int> order;
    loop.PostTask(FROM_HERE, Bind(&Append, &order, 1));
    loop.PostDelayedTask(FROM_HERE, Bind(&Append, &order, 2), 0);
    loop.PostTask(FROM_HERE, Bind(&Append, &order, 3));
    loop.PostDelayedTask(FROM_HERE, Bind(&Append, &order, 4), -5);  // treated as 0
    // When no run is nested, non-nestable tasks keep their place in line like any other.
    loop.PostNonNestableTask(FROM_HERE, Bind(&Append, &order, 5));
    loop.PostNonNestableDelayedTask(FROM_HERE, Bind(&Append, &order, 6), 0);
    loop.PostTask(FROM_HERE, Bind(&AppendAndQuit, &order, 7));
    loop.Run();
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7}), order);
  }
}

// Two threads post at once; every task must run exactly once, in queue-entry order. A UI
// loop peeks its message queue between tasks, which is slow under Wine: it gets fewer.
constexpr int kPosters = 2;
struct FloodCase {
  const char* name;
  MessageLoop::Type type;
  int tasks_per_poster;
};
constexpr FloodCase kFloodCases[] = {{"default loop", MessageLoop::TYPE_DEFAULT, 50000},
                                     {"ui loop", MessageLoop::TYPE_UI, 10000}};

struct ConcurrentRun {
  explicit ConcurrentRun(int expected) : expected(expected) { ran.reserve(expected); }
  std::vector<int> ran;  // loop thread only
  // The count at which the last task quits the loop.
  int expected;
};

void RecordTicket(ConcurrentRun* run, int ticket) {
  run->ran.push_back(ticket);
  // Only the task that makes the count reach expected quits, so Run returns once every task has
  // run.
  if (static_cast<int>(run->ran.size()) == run->expected) QuitCurrent();
}

TEST(MessageLoopTest, TasksFromTwoThreadsRunInTheOrderTheyEnteredTheQueue) {
  for (const FloodCase& c : kFloodCases) {
    SCOPED_TRACE(c.name);
    MessageLoop loop(c.type);
    ConcurrentRun run(c.tasks_per_poster * kPosters);
    // The tickets are drawn under the same lock as the post, so their order is the order
    // in which the tasks entered the incoming queue.
    Lock post_lock;
    int next_ticket = 0;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&] {
        for (int i = 0; i < c.tasks_per_poster; ++i) {
          AutoLock hold(post_lock);
          // next_ticket++ is evaluated while the lock is held, so tickets are unique and rise in
          // the order of posting.
          loop.PostTask(FROM_HERE, Bind(&RecordTicket, &run, next_ticket++));
        }
      });
    }
    loop.Run();
    // Run returns only after every task has run, so by then all posting has finished and the joins
    // return promptly.
    for (std::thread& poster : posters) poster.join();

    ASSERT_EQ(run.expected, static_cast<int>(run.ran.size()));
    for (int i = 0; i < run.expected; ++i) {
      // A mismatch means a task was lost, doubled or run out of entry order.
      if (run.ran[i] != i) {
        FAIL() << "task " << run.ran[i] << " ran at position " << i;
      }
    }
  }
}

TEST(MessageLoopTest, TasksFromTwoThreadsKeepEachThreadsOrderWithoutLoss) {
  for (const FloodCase& c : kFloodCases) {
    SCOPED_TRACE(c.name);
    MessageLoop loop(c.type);
    const int per_poster = c.tasks_per_poster;
    ConcurrentRun run(per_poster * kPosters);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      // Each poster's tickets form a contiguous range: poster 0 gets 0 to per_poster-1, and poster
      // 1 gets per_poster to 2*per_poster-1.
      posters.emplace_back([&loop, &run, p, per_poster] {
        for (int i = 0; i < per_poster; ++i) {
          loop.PostTask(FROM_HERE, Bind(&RecordTicket, &run, p * per_poster + i));
        }
      });
    }
    loop.Run();
    for (std::thread& poster : posters) poster.join();

    ASSERT_EQ(run.expected, static_cast<int>(run.ran.size()));
    // The next ticket expected from each poster starts at the first value of its range; for
    // example, with 10000 per poster, poster 1 starts at 10000.
    int next[kPosters] = {0, per_poster};
    for (int ticket : run.ran) {
      // For example, ticket 10005 with per_poster 10000 maps to poster 1.
      int p = ticket / per_poster;
      ASSERT_EQ(next[p], ticket) << "poster " << p << " out of order";
      ++next[p];
    }
  }
}

TEST(MessageLoopTest, DelayedTasksRunWhenDueAndEqualTimesInQueueOrder) {
  for (const LoopCase& c : kLoopCases) {
    SCOPED_TRACE(c.name);
    MessageLoop loop(c.type);
    std::vector<int> order;
    // Posted within a few clock ticks, so many share one run time; those must keep the
    // order in which they reached the delayed queue.
    constexpr int kDelayed = 500;
    for (int i = 0; i < kDelayed; ++i) loop.PostDelayedTask(FROM_HERE, Bind(&Append, &order, i), 2);
    // The quit is due at 20 ms, well after the 500 tasks due at 2 ms, so all of them run first.
    loop.PostDelayedTask(FROM_HERE, Bind(&QuitCurrent), 20);
    loop.PostTask(FROM_HERE, Bind(&Append, &order, -1));  // immediate: first
    TimeTicks start = TimeTicks::Now();
    loop.Run();
    // Checking for 19000 µs rather than 20000 leaves a millisecond of tolerance on the measured
    // wait.
    EXPECT_GE((TimeTicks::Now() - start).InMicroseconds(), 19000);

    // kDelayed + 1u keeps the comparison unsigned, like size().
    ASSERT_EQ(kDelayed + 1u, order.size());
    EXPECT_EQ(-1, order[0]);
    for (int i = 0; i < kDelayed; ++i) ASSERT_EQ(i, order[i + 1]);
  }
}

TEST(MessageLoopTest, DelayedQueueOrdersByTimeThenWrappingSequence) {
  // Builds a bare delayed task with a chosen run time and sequence number; its closure is never
  // run.
  auto task = [](int64_t run_us, int sequence) {
    QueuedTask t(FROM_HERE, Closure(), TimeTicks::FromMicroseconds(run_us), true);
    t.sequence_num = sequence;
    return t;
  };
  struct Case {
    const char* name;
    QueuedTask a, b;
    bool a_runs_after_b;
  } cases[] = {
      {"earlier time first", task(2000, 1), task(1000, 2), true},
      {"later time last", task(1000, 2), task(2000, 1), false},
      {"equal time, smaller sequence first", task(1000, 5), task(1000, 4), true},
      {"equal time, larger sequence last", task(1000, 4), task(1000, 5), false},
      {"sequence wrapped past the maximum", task(1000, INT32_MIN), task(1000, INT32_MAX), true},
      {"sequence before the wrap", task(1000, INT32_MAX), task(1000, INT32_MIN), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // True means a runs after b: a later time or, at an equal time, a later sequence. Order holds
    // across the wrap, where INT32_MIN follows INT32_MAX.
    EXPECT_EQ(c.a_runs_after_b, QueuedTask::RunsAfter(c.a, c.b));
  }
}

TEST(MessageLoopTest, QuitRunsReadyTasksAndDestructionReleasesTheRest) {
  for (const LoopCase& c : kLoopCases) {
    SCOPED_TRACE(c.name);
    Tracker::live = 0;
    std::vector<int> order;
    bool delayed_ran = false;
    // Releasing this one posts a task whose release posts another, and so on: the
    // destructor must release every link of the chain.
    int links_left = 20;
    std::function<void()> post_next = [&] {
      // Post-decrement: the 21st call reads 0 and stops after 20 links have been posted, leaving
      // links_left at -1 as checked below.
      if (links_left-- == 0) return;
      MessageLoop::current()->PostTask(
          FROM_HERE, Bind(&Touch, RefPtr<Tracker>(new Tracker(post_next)), &delayed_ran));
    };
    {
      MessageLoop loop(c.type);
      // Only task 1 quits, yet tasks 2 and 3 still run in this Run, as the expected order shows:
      // already-ready tasks finish after a quit.
      loop.PostTask(FROM_HERE, Bind(&AppendAndQuit, &order, 1));
      loop.PostTask(FROM_HERE, Bind(&Append, &order, 2));
      loop.PostTask(FROM_HERE, Bind(&Append, &order, 3));
      // An hour away, so neither delayed task runs; both Trackers stay alive, as the count of 2
      // shows.
      loop.PostDelayedTask(FROM_HERE, Bind(&Touch, RefPtr<Tracker>(new Tracker()), &delayed_ran),
                           3600 * 1000);
      loop.PostDelayedTask(FROM_HERE,
                           Bind(&Touch, RefPtr<Tracker>(new Tracker(post_next)), &delayed_ran),
                           3600 * 1000);
      loop.Run();
      EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
      EXPECT_EQ(2, Tracker::live.load());

      // The loop can run again after a quit.
      loop.PostTask(FROM_HERE, Bind(&AppendAndQuit, &order, 4));
      loop.Run();
      EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);
    }
    // The closing brace destroyed the loop, which released the delayed tasks and every chain link
    // posted during that release.
    EXPECT_FALSE(delayed_ran);
    EXPECT_EQ(-1, links_left);  // every link was posted and released
    EXPECT_EQ(0, Tracker::live.load());
  }
}

// A task that runs a nested loop: nestable tasks run inside it, non-nestable ones wait
// until the outer run is back.
void RunNested(std::vector<int>* order) {
  MessageLoop* loop = MessageLoop::current();
  order->push_back(1);
  // Posted first, yet it runs last: it may not run inside the nested Run, so it waits for the
  // outer one.
  loop->PostNonNestableTask(FROM_HERE, Bind(&AppendAndQuit, order, 4));
  loop->PostTask(FROM_HERE, Bind(&Append, order, 2));
  loop->PostTask(FROM_HERE, Bind(&AppendAndQuit, order, 3));
  {
    // Lets the nested Run execute tasks; task 3's quit ends only this inner run.
    ScopedNestableTaskAllower allow(loop);
    loop->Run();
  }
  order->push_back(-1);  // back from the nested run
}

TEST(MessageLoopTest, NestedRunRunsNestableTasksAndDefersNonNestable) {
  for (const LoopCase& c : kLoopCases) {
    SCOPED_TRACE(c.name);
    MessageLoop loop(c.type);
    std::vector<int> order;
    loop.PostTask(FROM_HERE, Bind(&RunNested, &order));
    loop.Run();
    // -1 comes before 4: the non-nestable task runs only after RunNested has returned, and its
    // quit then ends the outer run.
    EXPECT_EQ((std::vector<int>{1, 2, 3, -1, 4}), order);
  }
}

TEST(MessageLoopTest, CurrentIsTheThreadsLoopWhileItLives) {
  EXPECT_EQ(nullptr, MessageLoop::current());
  {
    MessageLoop loop(MessageLoop::TYPE_UI);
    EXPECT_EQ(&loop, MessageLoop::current());
    MessageLoop* seen_elsewhere = &loop;
    // current() is per thread, so a fresh thread sees no loop even while this one lives.
    std::thread([&] { seen_elsewhere = MessageLoop::current(); }).join();
    EXPECT_EQ(nullptr, seen_elsewhere);
  }
  EXPECT_EQ(nullptr, MessageLoop::current());
}

}  // namespace
}  // namespace base
