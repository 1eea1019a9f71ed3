/*
 * Tests LazyInstance in two ways. First, two threads released by one event must share a single,
 * fully built object even though its constructor is slow. Second, a scoped AtExitManager must
 * destroy non-leaky instances in reverse order of creation and leave the leaky one alone. Each
 * test opens its own manager so that its instances start unmade.
 */
#include "base/lazy_instance.h"

#include "base/win/windows_include.h"

#include <atomic>
#include <vector>

#include "base/at_exit.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class ShadowAtExitManager : public AtExitManager {
 public:
  // Destroying this manager runs the exit callbacks that were registered while it lived; the tests
  // rely on this to unmake instances.
  ShadowAtExitManager() : AtExitManager(true) {}
};

std::atomic<int> g_slow_constructions{0};

// Slow to build, so a second caller arrives while the first is still building.
class SlowObject {
 public:
  SlowObject() {
    // Counted before the sleep, so a second caller that also ran the constructor would push the
    // count to 2.
    ++g_slow_constructions;
    ::Sleep(5);
    // Set only after the sleep; a caller handed the object mid-construction would read false.
    ready_ = true;
  }
  bool ready() const { return ready_; }

 private:
  bool ready_ = false;
};

LazyInstance<SlowObject> g_slow;

struct Racer {
  WaitableEvent* go;
  SlowObject* seen = nullptr;
  bool seen_ready = false;
};

DWORD WINAPI RaceForInstance(void* argument) {
  auto* racer = static_cast<Racer*>(argument);
  racer->go->Wait();
  racer->seen = g_slow.Pointer();
  racer->seen_ready = racer->seen->ready();
  return 0;
}

TEST(LazyInstanceTest, ConcurrentFirstUseBuildsOneObject) {
  ShadowAtExitManager manager;  // unmakes the object so every repetition races afresh
  g_slow_constructions = 0;
  // Manual reset and unsignalled: the single Signal releases both waiting threads together.
  WaitableEvent go(true, false);
  Racer racers[2] = {{&go}, {&go}};
  HANDLE threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = ::CreateThread(nullptr, 0, &RaceForInstance, &racers[i], 0, nullptr);
    ASSERT_NE(nullptr, threads[i]);
  }
  go.Signal();
  ::WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (HANDLE thread : threads) ::CloseHandle(thread);

  EXPECT_EQ(1, g_slow_constructions.load());
  EXPECT_NE(nullptr, racers[0].seen);
  EXPECT_EQ(racers[0].seen, racers[1].seen);
  EXPECT_TRUE(racers[0].seen_ready);
  EXPECT_TRUE(racers[1].seen_ready);
}

std::vector<int> g_destroyed;

template <int N>
struct Tagged {
  ~Tagged() { g_destroyed.push_back(N); }
};

LazyInstance<Tagged<1>> g_first;
LazyInstance<Tagged<2>> g_second;
LazyInstance<Tagged<3>>::Leaky g_leaky;

TEST(LazyInstanceTest, AtExitDestroysInReverseOrderOfCreationAndLeakyStays) {
  g_destroyed.clear();
  void* first_address = nullptr;
  {
    ShadowAtExitManager manager;
    first_address = g_first.Pointer();
    g_second.Get();
    g_leaky.Get();
    EXPECT_EQ(first_address, g_first.Pointer());
    EXPECT_TRUE(g_first.IsCreated());
  }
  // Tagged<2> was created last, so it is destroyed first; the leaky Tagged<3> never pushes.
  EXPECT_EQ((std::vector<int>{2, 1}), g_destroyed);
  EXPECT_FALSE(g_first.IsCreated());
  EXPECT_TRUE(g_leaky.IsCreated());

  // Built again, in the same static storage, on use after the exit processing.
  ShadowAtExitManager manager;
  // The manager above destroys this rebuilt object again at test end.
  EXPECT_EQ(first_address, g_first.Pointer());
}

}  // namespace
}  // namespace base
