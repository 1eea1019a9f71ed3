/*
 * Tests for Bind and Closure, covering free functions, methods through Unretained, and lambdas.
 * Bound values are kept for every run. A RefPtr argument keeps its object alive until the last
 * Closure copy is gone, on whichever thread that happens. An argument wrapped in Owned is deleted
 * along with the Closure, whether or not it ran. Counted writes its destroying thread's id through
 * a pointer, and DeleteCounter bumps a counter, so each test can observe when and where the bound
 * objects die.
 */
#include "base/bind.h"

#include "base/win/windows_include.h"

#include <memory>
#include <string>
#include <thread>

#include "base/memory/ref_counted.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class Counted : public RefCountedThreadSafe<Counted> {
 public:
  explicit Counted(DWORD* destroyed_on) : destroyed_on_(destroyed_on) {}
  // The result adds value_, so binding an amount of 1 makes total grow by 101.
  void Add(int amount, int* total) { *total += amount + value_; }
  int value_ = 100;

 private:
  // The destructor is private, so only the reference-count traits (named as a friend) can delete a
  // Counted.
  friend struct DefaultRefCountedThreadSafeTraits<Counted>;
  // The test treats 0 as "not destroyed yet" and compares this id with the thread that dropped the
  // last reference.
  ~Counted() { *destroyed_on_ = ::GetCurrentThreadId(); }
  DWORD* destroyed_on_;
};

class Plain {
 public:
  void Append(const std::string& text) { text_ += text; }
  std::string text_;
};

struct DeleteCounter {
  explicit DeleteCounter(int* deletes) : deletes_(deletes) {}
  ~DeleteCounter() { ++*deletes_; }
  int* deletes_;
};

void Sum(int a, int b, int* out) { *out = a + b; }
// Sets saw to true only when Bind passed a non-null pointer from the Owned wrapper.
void UseOwned(DeleteCounter* counter, bool* saw) { *saw = counter != nullptr; }

TEST(BindTest, BindsFunctionsMethodsAndLambdas) {
  int sum = 0;
  Closure function = Bind(&Sum, 2, 3, &sum);
  function.Run();
  EXPECT_EQ(5, sum);

  Plain plain;
  Closure method = Bind(&Plain::Append, Unretained(&plain), std::string("ab"));
  method.Run();
  method.Run();  // bound arguments stay for every run
  EXPECT_EQ("abab", plain.text_);

  int calls = 0;
  Bind([&calls](int n) { calls += n; }, 4).Run();
  EXPECT_EQ(4, calls);
  EXPECT_TRUE(Closure().is_null());
}

TEST(BindTest, RetainedObjectLivesUntilTheLastCopyDies) {
  DWORD destroyed_on = 0;
  int total = 0;
  Closure task;
  {
    RefPtr<Counted> counted(new Counted(&destroyed_on));
    // counted goes out of scope just below, so from then on task's bound reference alone keeps the
    // object alive.
    task = Bind(&Counted::Add, counted, 1, &total);
  }
  Closure copy = task;
  EXPECT_TRUE(copy.Equals(task));
  // copy still holds a reference, so destroyed_on must still be 0.
  task.Reset();
  EXPECT_EQ(0u, destroyed_on);
  copy.Run();
  // 1 plus value_ 100 gives 101.
  EXPECT_EQ(101, total);

  // The last reference goes on another thread; so does the bound object.
  DWORD other_thread = 0;
  std::thread([&] {
    other_thread = ::GetCurrentThreadId();
    // last takes the only remaining reference and is destroyed when the lambda ends, inside the
    // new thread.
    Closure last = std::move(copy);
  }).join();
  EXPECT_EQ(other_thread, destroyed_on);
}

TEST(BindTest, OwnedArgumentIsDeletedWithTheTaskWhetherOrNotItRan) {
  int deletes = 0;
  bool saw = false;
  {
    Closure task = Bind(&UseOwned, Owned(new DeleteCounter(&deletes)), &saw);
    task.Run();
    EXPECT_TRUE(saw);
    // Running does not delete the owned argument; deletion is tied to destroying the Closure.
    EXPECT_EQ(0, deletes);
  }
  EXPECT_EQ(1, deletes);
  { Closure unrun = Bind(&UseOwned, Owned(new DeleteCounter(&deletes)), &saw); }
  EXPECT_EQ(2, deletes);
}

}  // namespace
}  // namespace base
