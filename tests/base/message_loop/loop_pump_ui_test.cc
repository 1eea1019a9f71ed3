#include "base/message_loop/loop_pump_ui.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "gtest/gtest.h"

namespace base {
namespace {

constexpr UINT kMsgHaveWork = UiLoopPump::kMsgHaveWork;

// Takes every work message off this thread's queue; returns how many there were.
int RemoveWorkMessages() {
  int count = 0;
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, kMsgHaveWork, kMsgHaveWork, PM_REMOVE)) ++count;
  return count;
}

class NoWork : public LoopPump::Delegate {
 public:
  bool RunReadyWork() override { return false; }
  bool RunDueDelayedWork(TimeTicks& next_time) override {
    next_time = TimeTicks();
    return false;
  }
  bool RunIdleWork() override { return false; }
  bool InOsModalLoop() const override { return false; }
};

bool WindowClassRegistered() {
  WNDCLASSEXW info = {};
  info.cbSize = sizeof(info);
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), UiLoopPump::kWindowClass, &info) != FALSE;
}

// Pumps share their window class: each destroys its own window, and the class stays until
// the last pump has gone.
TEST(UiLoopPumpTest, PumpsShareTheWindowClassUntilTheLastGoes) {
  RefPtr<UiLoopPump> first(new UiLoopPump());
  RefPtr<UiLoopPump> second(new UiLoopPump());
  const HWND first_window = first->message_hwnd();
  ASSERT_NE(nullptr, first_window);
  ASSERT_NE(nullptr, second->message_hwnd());

  first.reset();
  EXPECT_FALSE(::IsWindow(first_window));
  EXPECT_TRUE(::IsWindow(second->message_hwnd()));
  EXPECT_TRUE(WindowClassRegistered());

  second.reset();
  EXPECT_FALSE(WindowClassRegistered());
}

TEST(UiLoopPumpTest, ManyWakeUpsPostOneWorkMessageUntilItIsServed) {
  RefPtr<UiLoopPump> pump(new UiLoopPump());
  ASSERT_NE(nullptr, pump->message_hwnd());
  std::vector<std::thread> wakers;
  for (int t = 0; t < 2; ++t) {
    wakers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) pump->WakeForWork();
    });
  }
  for (std::thread& waker : wakers) waker.join();

  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, kMsgHaveWork, kMsgHaveWork, PM_REMOVE));
  EXPECT_EQ(pump->message_hwnd(), msg.hwnd);
  EXPECT_EQ(reinterpret_cast<WPARAM>(pump.get()), msg.wParam);
  EXPECT_EQ(0, RemoveWorkMessages());

  // Served outside any run: the flag is cleared, so the next wake-up posts again.
  ::DispatchMessageW(&msg);
  pump->WakeForWork();
  pump->WakeForWork();
  EXPECT_EQ(1, RemoveWorkMessages());
}

TEST(UiLoopPumpTest, QuitMessageEndsTheRunAndIsLeftForOuterLoops) {
  RefPtr<UiLoopPump> pump(new UiLoopPump());
  NoWork delegate;
  ::PostQuitMessage(7);
  pump->Run(&delegate);  // returns only because of the quit message

  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, msg.wParam);
}

// Tasks flood a UI loop from another thread; at random moments the loop thread counts the
// work messages in its queue. There is never more than one.
struct Flood {
  static constexpr int kTasks = 20000;
  int ran = 0;
  int most_outstanding = 0;
};

void CountOutstanding(Flood* flood) {
  if (++flood->ran % 97 == 0) {
    MSG msg;
    int outstanding = 0;
    HWND hwnd = nullptr;
    WPARAM wparam = 0;
    while (::PeekMessageW(&msg, nullptr, kMsgHaveWork, kMsgHaveWork, PM_REMOVE)) {
      ++outstanding;
      hwnd = msg.hwnd;
      wparam = msg.wParam;
    }
    // Put back the one that may be there, so the pump's state is as it was.
    if (outstanding > 0) ::PostMessageW(hwnd, kMsgHaveWork, wparam, 0);
    if (outstanding > flood->most_outstanding) flood->most_outstanding = outstanding;
  }
  if (flood->ran == Flood::kTasks) MessageLoop::current()->Quit();
}

TEST(UiLoopPumpTest, FloodOfPostsKeepsAtMostOneWorkMessageOutstanding) {
  MessageLoop loop(MessageLoop::TYPE_UI);
  Flood flood;
  std::thread poster([&] {
    for (int i = 0; i < Flood::kTasks; ++i) loop.PostTask(FROM_HERE, Bind(&CountOutstanding, &flood));
  });
  loop.Run();
  poster.join();
  EXPECT_EQ(Flood::kTasks, flood.ran);
  EXPECT_LE(flood.most_outstanding, 1);
}

// A task that spins a modal loop of its own, as a message box does: it dispatches the
// pump window's work and timer messages, yet no other task of the loop may run inside it.
struct ModalRun {
  bool other_ran = false;
  bool delayed_ran = false;
  bool other_ran_inside_modal = false;
  bool delayed_ran_inside_modal = false;
  // Counted by a hook on every message taken off the queue, including those the pump takes
  // itself while serving a work message.
  int work_messages_taken = 0;
  int pump_timer_messages_taken = 0;
};

ModalRun* g_modal_run = nullptr;

LRESULT CALLBACK CountTakenMessages(int code, WPARAM wparam, LPARAM lparam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lparam);
  if (code == HC_ACTION && wparam == PM_REMOVE && g_modal_run) {
    if (msg->message == kMsgHaveWork) ++g_modal_run->work_messages_taken;
    if (msg->message == WM_TIMER && msg->hwnd != nullptr) ++g_modal_run->pump_timer_messages_taken;
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

void SetFlag(bool* flag) { *flag = true; }

void RunModalLoop(ModalRun* run) {
  MessageLoop* loop = MessageLoop::current();
  loop->PostTask(FROM_HERE, Bind(&SetFlag, &run->other_ran));
  // Another thread posts too, while the modal loop is running.
  std::thread([loop, run] { loop->PostTask(FROM_HERE, Bind(&SetFlag, &run->other_ran)); }).join();

  // Ends once the pump's work message and its timer have both been served inside it, or
  // after a safety timer.
  g_modal_run = run;
  HHOOK hook = ::SetWindowsHookExW(WH_GETMESSAGE, &CountTakenMessages, nullptr,
                                   ::GetCurrentThreadId());
  UINT_PTR safety = ::SetTimer(nullptr, 0, 5000, nullptr);
  MSG msg;
  while ((run->work_messages_taken == 0 || run->pump_timer_messages_taken == 0) &&
         ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) break;  // safety timer
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  ::KillTimer(nullptr, safety);
  ::UnhookWindowsHookEx(hook);
  g_modal_run = nullptr;
  run->other_ran_inside_modal = run->other_ran;
  run->delayed_ran_inside_modal = run->delayed_ran;
  loop->PostDelayedTask(FROM_HERE, Bind([] { MessageLoop::current()->Quit(); }), 5);
}

TEST(UiLoopPumpTest, TaskWithModalLoopLetsNoOtherTaskRunUntilItReturns) {
  MessageLoop loop(MessageLoop::TYPE_UI);
  ModalRun run;
  // Queued before the modal task starts, so its timer is set when the modal loop runs.
  loop.PostDelayedTask(FROM_HERE, Bind(&SetFlag, &run.delayed_ran), 1);
  loop.PostTask(FROM_HERE, Bind(&RunModalLoop, &run));
  loop.Run();

  EXPECT_GE(run.work_messages_taken, 1);
  EXPECT_GE(run.pump_timer_messages_taken, 1);
  EXPECT_FALSE(run.other_ran_inside_modal);
  EXPECT_FALSE(run.delayed_ran_inside_modal);
  // Both ran once the modal loop had returned.
  EXPECT_TRUE(run.other_ran);
  EXPECT_TRUE(run.delayed_ran);
}

}  // namespace
}  // namespace base
