#include "Uninstall/removal_progress_window.h"

#include "base/win/windows_include.h"

#include <cstdlib>
#include <functional>
#include <thread>

#include "TamberSetup/setup_main_loop.h"
#include "TamberSetup/setup_thread.h"
#include "TamberSetup/uninstall/removal_progress.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

// What the window shows is the scenario's (tests/scenarios/removal_progress_test.sh) to
// look at. Here: when it is open, how the reports reach the UI thread, and how the end
// waits for it. Whether the window is open can only be told where one can open: on a
// screen (tests/run_on_screen.sh, which ctest runs as uninstall_tests_on_screen).
namespace uninstall {
namespace {

using internal::RemovalProgressView;

void QuitCurrentLoop() { base::MessageLoop::current()->Quit(); }

struct ViewRequest {
  RemovalProgressView view;
  base::WaitableEvent done{true, false};
};

void FillView(ViewRequest* request) {
  request->view = internal::GetRemovalProgressViewForTesting();
  request->done.Signal();
}

DWORD MsSince(DWORD start) { return ::GetTickCount() - start; }

// Without a screen no window opens, and "not open" would hold whatever the code did.
bool CanOpenWindows() {
  base::win::ScopedWindow probe(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1,
                                                  nullptr, nullptr, nullptr, nullptr));
  return probe.is_valid();
}

class RemovalProgressTest : public testing::Test {
 protected:
  RemovalProgressTest() : main_loop_(setup::RunnerParams(command_line_)) {
    UseRemovalProgressWindow();
    main_loop_.StartMainLoop();
  }

  void SetUp() override {
    if (CanOpenWindows()) return;
    if (std::getenv("OVRIN_TEST_SCREEN")) FAIL() << "no window opens on the screen given";
    GTEST_SKIP() << "needs a screen: bash tests/run_on_screen.sh <build> uninstall_tests.exe";
  }

  // Runs `script` on a thread of its own while this thread serves the UI loop, as the
  // removal's threads and the main thread of the uninstaller do.
  void RunBesideUiLoop(const std::function<void()>& script) {
    std::thread thread([&] {
      script();
      EndRemovalProgress();  // nothing is left running for the next test
      EXPECT_TRUE(setup::SetupThread::PostTask(setup::SetupThread::UI, FROM_HERE, base::Bind(&QuitCurrentLoop)));
    });
    base::MessageLoop::current()->Run();
    thread.join();
  }

  // From the script's thread: what the UI thread has made of the calls so far.
  static RemovalProgressView View() {
    ViewRequest request;
    if (setup::SetupThread::PostTask(setup::SetupThread::UI, FROM_HERE,
                                     base::Bind(&FillView, &request))) {
      request.done.Wait();
    }
    return request.view;
  }

  base::CommandLine command_line_;
  setup::SetupMainLoop main_loop_;
};

TEST_F(RemovalProgressTest, ShownOnlyWhenTheRemovalOutlastsHalfASecond) {
  const struct {
    const char* name;
    DWORD ends_after_ms;
    uint32_t shows;
  } cases[] = {
      {"fast removal", 100, 0},
      {"slow removal", 800, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemovalProgressView before, before_end, at_end, later;
    RunBesideUiLoop([&] {
      before = View();
      BeginRemovalProgress();
      ::Sleep(c.ends_after_ms);
      before_end = View();
      EndRemovalProgress();
      at_end = View();
      // A show still pending would have come by now.
      ::Sleep(700);
      later = View();
    });
    EXPECT_EQ(c.shows, at_end.shows - before.shows);
    EXPECT_EQ(c.shows == 1, before_end.window_open);
    EXPECT_EQ(at_end.shows, later.shows);
    EXPECT_FALSE(at_end.window_open);
    EXPECT_FALSE(later.window_open);
  }
}

TEST_F(RemovalProgressTest, ReportsReachTheUiThreadAtMostAboutThirtyTimesASecond) {
  constexpr size_t kTotal = size_t{1} << 30;
  RemovalProgressView before, after;
  size_t reports = 0;
  DWORD elapsed_ms = 0;
  RunBesideUiLoop([&] {
    before = View();
    BeginRemovalProgress();
    const DWORD start = ::GetTickCount();
    while (MsSince(start) < 600 && reports < kTotal - 1) ReportRemovalProgress(++reports, kTotal);
    // The last report comes straight after others, when an update is due only later: it
    // must still reach the UI thread.
    ReportRemovalProgress(kTotal, kTotal);
    elapsed_ms = MsSince(start);
    ::Sleep(200);
    after = View();
  });
  const uint32_t posted = after.updates_posted - before.updates_posted;
  EXPECT_GT(reports, 1000u);
  EXPECT_LE(posted, elapsed_ms / internal::kRemovalProgressUpdateIntervalMs + 2);
  // And they keep coming while the removal runs, not only once.
  EXPECT_GE(posted, 3u);
  EXPECT_EQ(kTotal, after.done);
  EXPECT_EQ(kTotal, after.total);
}

TEST_F(RemovalProgressTest, SwitchedOffShowsAndPostsNothing) {
  RemovalProgressView before, during, after;
  RunBesideUiLoop([&] {
    before = View();
    SetRemovalProgressEnabled(false);
    BeginRemovalProgress();
    for (size_t i = 1; i <= 1000; ++i) ReportRemovalProgress(i, 1000);
    ::Sleep(700);
    during = View();
    EndRemovalProgress();
    SetRemovalProgressEnabled(true);
    after = View();
  });
  EXPECT_EQ(before.shows, after.shows);
  EXPECT_EQ(before.updates_posted, after.updates_posted);
  EXPECT_FALSE(during.window_open);
}

// The completion box follows the end at once: the window must be gone by then, even when
// the UI thread is busy for a moment.
TEST_F(RemovalProgressTest, EndWaitsUntilTheUiThreadHasClosedTheWindow) {
  DWORD end_ms = 0;
  RemovalProgressView before, after;
  RunBesideUiLoop([&] {
    BeginRemovalProgress();
    ::Sleep(600);
    before = View();
    EXPECT_TRUE(setup::SetupThread::PostTask(setup::SetupThread::UI, FROM_HERE,
                                             base::Bind([] { ::Sleep(400); })));
    const DWORD start = ::GetTickCount();
    EndRemovalProgress();
    end_ms = MsSince(start);
    after = View();
  });
  EXPECT_TRUE(before.window_open);
  EXPECT_GE(end_ms, 300u);
  EXPECT_FALSE(after.window_open);
}

// Called on the UI thread itself it closes at once: waiting there for itself would hang.
TEST_F(RemovalProgressTest, EndOnTheUiThreadClosesWithoutWaiting) {
  DWORD end_ms = 0;
  RemovalProgressView before, after;
  RunBesideUiLoop([&] {
    BeginRemovalProgress();
    ::Sleep(600);
    before = View();
    base::WaitableEvent ended(true, false);
    auto end_on_ui = [&end_ms, &ended] {
      const DWORD start = ::GetTickCount();
      EndRemovalProgress();
      end_ms = MsSince(start);
      ended.Signal();
    };
    EXPECT_TRUE(setup::SetupThread::PostTask(setup::SetupThread::UI, FROM_HERE, base::Bind(end_on_ui)));
    ended.Wait();
    after = View();
  });
  EXPECT_TRUE(before.window_open);
  EXPECT_LT(end_ms, 1000u);
  EXPECT_FALSE(after.window_open);
}

// The completion task ends the removal, and the exit ends it again: the second end finds
// nothing to close and returns at once, even while the UI thread is busy, and the next
// removal shows as usual.
TEST_F(RemovalProgressTest, SecondEndIsHarmless) {
  DWORD second_end_ms = 0;
  RemovalProgressView first, after_ends, next;
  RunBesideUiLoop([&] {
    BeginRemovalProgress();
    ::Sleep(600);
    first = View();
    EndRemovalProgress();
    EXPECT_TRUE(setup::SetupThread::PostTask(setup::SetupThread::UI, FROM_HERE,
                                             base::Bind([] { ::Sleep(1000); })));
    const DWORD start = ::GetTickCount();
    EndRemovalProgress();
    second_end_ms = MsSince(start);
    after_ends = View();
    BeginRemovalProgress();
    ::Sleep(600);
    next = View();
  });
  EXPECT_TRUE(first.window_open);
  EXPECT_LT(second_end_ms, 500u);
  EXPECT_FALSE(after_ends.window_open);
  EXPECT_TRUE(next.window_open);
  EXPECT_EQ(first.shows + 1, next.shows);
}

// Without a UI thread (a loop already gone, a task run on its own) the end does not wait
// for a close that cannot come, which it would for five seconds, and the removal is over
// all the same: a later report posts nothing.
TEST(RemovalProgressWithoutUiTest, EndDoesNotWaitAndStillEndsTheRemoval) {
  UseRemovalProgressWindow();
  const RemovalProgressView before = internal::GetRemovalProgressViewForTesting();
  const DWORD start = ::GetTickCount();
  BeginRemovalProgress();
  EndRemovalProgress();
  EXPECT_LT(MsSince(start), 1000u);
  ReportRemovalProgress(1, 2);
  EXPECT_EQ(before.updates_posted, internal::GetRemovalProgressViewForTesting().updates_posted);
}

}  // namespace
}  // namespace uninstall
