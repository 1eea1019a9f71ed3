#include "Uninstall/removal_progress_window.h"

#include "base/win/windows_include.h"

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
#include "gtest/gtest.h"

// The window itself needs a screen, which tests do not have; the scenario
// tests/scenarios/removal_progress_test.sh looks at it. Here: when it is due, how the
// reports reach the UI thread, and how the end waits for it.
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

class RemovalProgressTest : public testing::Test {
 protected:
  RemovalProgressTest() : main_loop_(setup::RunnerParams(command_line_)) {
    UseRemovalProgressWindow();
    main_loop_.StartMainLoop();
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
    RemovalProgressView before, at_end, later;
    RunBesideUiLoop([&] {
      before = View();
      BeginRemovalProgress();
      ::Sleep(c.ends_after_ms);
      EndRemovalProgress();
      at_end = View();
      // A show still pending would have come by now.
      ::Sleep(700);
      later = View();
    });
    EXPECT_EQ(c.shows, at_end.shows - before.shows);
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
  RemovalProgressView before, after;
  RunBesideUiLoop([&] {
    before = View();
    SetRemovalProgressEnabled(false);
    BeginRemovalProgress();
    for (size_t i = 1; i <= 1000; ++i) ReportRemovalProgress(i, 1000);
    ::Sleep(700);
    EndRemovalProgress();
    SetRemovalProgressEnabled(true);
    after = View();
  });
  EXPECT_EQ(before.shows, after.shows);
  EXPECT_EQ(before.updates_posted, after.updates_posted);
}

// The completion box follows the end at once: the window must be gone by then, even when
// the UI thread is busy for a moment.
TEST_F(RemovalProgressTest, EndWaitsUntilTheUiThreadHasClosedTheWindow) {
  DWORD end_ms = 0;
  RemovalProgressView after;
  RunBesideUiLoop([&] {
    BeginRemovalProgress();
    ::Sleep(600);
    EXPECT_TRUE(setup::SetupThread::PostTask(setup::SetupThread::UI, FROM_HERE,
                                             base::Bind([] { ::Sleep(400); })));
    const DWORD start = ::GetTickCount();
    EndRemovalProgress();
    end_ms = MsSince(start);
    after = View();
  });
  EXPECT_GE(end_ms, 300u);
  EXPECT_FALSE(after.window_open);
}

// Called on the UI thread itself it closes at once: waiting there for itself would hang.
TEST_F(RemovalProgressTest, EndOnTheUiThreadClosesWithoutWaiting) {
  DWORD end_ms = 0;
  RemovalProgressView after;
  RunBesideUiLoop([&] {
    BeginRemovalProgress();
    ::Sleep(600);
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
  EXPECT_LT(end_ms, 1000u);
  EXPECT_FALSE(after.window_open);
}

// Without a UI thread (a loop already gone, a task run on its own) nothing waits.
TEST(RemovalProgressWithoutUiTest, EndReturnsAtOnceAndTwiceIsHarmless) {
  UseRemovalProgressWindow();
  const DWORD start = ::GetTickCount();
  BeginRemovalProgress();
  ReportRemovalProgress(1, 2);
  EndRemovalProgress();
  EndRemovalProgress();
  EXPECT_LT(MsSince(start), 1000u);
}

}  // namespace
}  // namespace uninstall
