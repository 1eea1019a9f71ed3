#ifndef BASE_MESSAGE_LOOP_LOOP_PUMP_UI_H_
#define BASE_MESSAGE_LOOP_LOOP_PUMP_UI_H_

#include "base/win/windows_include.h"

#include <atomic>

#include "base/message_loop/loop_pump.h"
#include "base/win/scoped_handle.h"

namespace base {

// Sleeps in the thread's Windows message queue, so the windows that tasks of this thread
// create (message boxes, dialogs) are served while the loop waits. Wake-ups are messages
// to a hidden message-only window; delayed work comes by a window timer.
class UiLoopPump : public LoopPump {
 public:
  // Posted to the pump's window to have ready work run.
  static constexpr UINT kMsgHaveWork = WM_USER + 1;
  static constexpr const wchar_t* kWindowClass = L"Setup_MessagePumpWindow";
  // Timers do not fire sooner than this.
  static constexpr int64_t kMinTimerMilliseconds = 10;

  UiLoopPump();

  void Run(Delegate* delegate) override;
  void Quit() override;
  void WakeForWork() override;
  void WakeAt(TimeTicks time) override;

  HWND message_hwnd() const { return message_window_.get(); }

 private:
  struct RunState {
    Delegate* delegate;
    int run_depth;
    bool should_quit;
  };

  ~UiLoopPump() override;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  UINT_PTR timer_id() const { return reinterpret_cast<UINT_PTR>(this); }

  void RunLoop();
  void WaitForWork();
  void HandleWorkMessage();
  void HandleTimerMessage();
  // Takes the next waiting message, if any, and handles it; true when it did work.
  bool ProcessNextWindowsMessage();
  bool ProcessMessage(const MSG& msg);
  // Serves a work message: lets one other message through before the next work message
  // may be posted, so a stream of posted tasks cannot starve the window messages.
  bool ProcessPumpReplacementMessage();

  // The class goes after the window that uses it: members die in reverse order.
  win::ScopedWindowClass window_class_;
  win::ScopedWindow message_window_;
  // 1 while a work message is posted and not yet served; changed only by exchange.
  std::atomic<LONG> have_work_{0};
  TimeTicks delayed_work_time_;
  RunState* state_ = nullptr;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_LOOP_PUMP_UI_H_
