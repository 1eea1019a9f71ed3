#include "base/message_loop/loop_pump_ui.h"

#include "base/logging.h"

namespace base {

namespace {

// Passed to CallMsgFilterW so hooks can tell the pump's messages from a dialog's.
constexpr int kMessageFilterCode = 0x5001;

HINSTANCE ModuleInstance() { return ::GetModuleHandleW(nullptr); }

// Milliseconds from now until `time`, rounded up and not below 0.
int64_t MillisecondsUntil(TimeTicks time) {
  return (time - TimeTicks::Now()).InMillisecondsRoundedUp();
}

}  // namespace

UiLoopPump::UiLoopPump() {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &UiLoopPump::WindowProc;
  window_class.hInstance = ModuleInstance();
  window_class.lpszClassName = kWindowClass;
  // Another pump may have registered the class already; that is fine.
  window_class_ = win::ScopedWindowClass(window_class);
  message_window_.reset(::CreateWindowExW(0, kWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, ModuleInstance(), nullptr));
  ASSERT_DEBUG(message_window_);
}

// The window goes before its class, which then stays only while another pump uses it.
UiLoopPump::~UiLoopPump() = default;

void UiLoopPump::Run(Delegate* delegate) {
  RunState state{delegate, state_ ? state_->run_depth + 1 : 1, false};
  RunState* previous = state_;
  state_ = &state;
  RunLoop();
  state_ = previous;
}

void UiLoopPump::Quit() {
  ASSERT_DEBUG(state_);
  if (state_) state_->should_quit = true;
}

void UiLoopPump::WakeForWork() {
  // Only the caller that turns the flag on posts: at most one work message is in the queue.
  if (have_work_.exchange(1) != 0) return;
  // PostMessageW returns 0 on failure (a full message queue, no window). The flag then goes
  // back down, or every later wake-up would believe a work message is still pending.
  if (!::PostMessageW(message_window_.get(), kMsgHaveWork, reinterpret_cast<WPARAM>(this), 0))
    have_work_.store(0);
}

void UiLoopPump::WakeAt(TimeTicks time) {
  delayed_work_time_ = time;
  int64_t delay = time.is_null() ? -1 : MillisecondsUntil(time);
  if (delay < kMinTimerMilliseconds) delay = kMinTimerMilliseconds;
  ::SetTimer(message_window_.get(), timer_id(), static_cast<UINT>(delay), nullptr);
}

LRESULT CALLBACK UiLoopPump::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Both messages carry the pump: the work message in wParam, the timer as its id.
  switch (message) {
    case kMsgHaveWork:
      reinterpret_cast<UiLoopPump*>(wparam)->HandleWorkMessage();
      break;
    case WM_TIMER:
      reinterpret_cast<UiLoopPump*>(wparam)->HandleTimerMessage();
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void UiLoopPump::HandleWorkMessage() {
  // Reached through DispatchMessage from a loop that is not ours (a message box, a
  // dialog) or while no Run is active.
  if (!state_) {
    have_work_.exchange(0);
    return;
  }
  ProcessPumpReplacementMessage();
  if (state_->delegate->RunReadyWork()) WakeForWork();
}

void UiLoopPump::HandleTimerMessage() {
  ::KillTimer(message_window_.get(), timer_id());
  if (!state_) return;
  state_->delegate->RunDueDelayedWork(delayed_work_time_);
  if (!delayed_work_time_.is_null()) WakeAt(delayed_work_time_);
}

void UiLoopPump::RunLoop() {
  for (;;) {
    bool more_work = ProcessNextWindowsMessage();
    if (state_->should_quit) break;

    more_work |= state_->delegate->RunReadyWork();
    if (state_->should_quit) break;

    more_work |= state_->delegate->RunDueDelayedWork(delayed_work_time_);
    // Nothing delayed is left, so the timer would only cause a needless wake-up.
    if (more_work && delayed_work_time_.is_null()) ::KillTimer(message_window_.get(), timer_id());
    if (state_->should_quit) break;
    if (more_work) continue;

    more_work = state_->delegate->RunIdleWork();
    if (state_->should_quit) break;
    if (more_work) continue;

    WaitForWork();
  }
}

void UiLoopPump::WaitForWork() {
  DWORD delay = INFINITE;
  if (!delayed_work_time_.is_null()) delay = static_cast<DWORD>(MillisecondsUntil(delayed_work_time_));
  DWORD result =
      ::MsgWaitForMultipleObjectsEx(0, nullptr, delay, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (result != WAIT_OBJECT_0) return;  // time-out or failure: go round again

  // A mouse message that another window's modal loop has already looked at keeps the
  // queue status "mouse input" without a message to take; waiting once for a new message
  // avoids spinning on it.
  MSG msg;
  if ((HIWORD(::GetQueueStatus(QS_MOUSE)) & QS_MOUSE) &&
      !::PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
    ::WaitMessage();
  }
}

bool UiLoopPump::ProcessNextWindowsMessage() {
  // Sent messages are delivered by PeekMessageW itself; they count as work although no
  // message is returned.
  bool sent_messages_in_queue = (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
  MSG msg;
  if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return ProcessMessage(msg);
  return sent_messages_in_queue;
}

bool UiLoopPump::ProcessMessage(const MSG& msg) {
  if (msg.message == WM_QUIT) {
    // Ends this run and leaves the quit for any loop outside it.
    state_->should_quit = true;
    ::PostQuitMessage(static_cast<int>(msg.wParam));
    return false;
  }
  if (msg.message == kMsgHaveWork && msg.hwnd == message_window_.get()) {
    return ProcessPumpReplacementMessage();
  }
  if (::CallMsgFilterW(const_cast<MSG*>(&msg), kMessageFilterCode)) return true;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
  return true;
}

bool UiLoopPump::ProcessPumpReplacementMessage() {
  MSG msg;
  bool have_message;
  if (state_->delegate->InOsModalLoop()) {
    have_message = ::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE) ||
                   ::PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE);
  } else {
    have_message = ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  }
  // From here a new work message may be posted while this one is still being served.
  have_work_.exchange(0);
  if (!have_message) return false;
  WakeForWork();
  return ProcessMessage(msg);
}

}  // namespace base
