#include "Uninstall/removal_progress_window.h"

#include "base/win/windows_include.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "TamberSetup/setup_thread.h"
#include "TamberSetup/task_exit.h"
#include "TamberSetup/uninstall/removal_progress.h"
#include "base/bind.h"
#include "base/lazy_instance.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/tick_time.h"
#include "base/win/scoped_window.h"
#include "base/win/system_function.h"

namespace uninstall {

namespace {

using internal::kRemovalProgressUpdateIntervalMs;

// How long EndWindow waits for the UI thread before it lets the caller go on.
constexpr int64_t kCloseWaitMs = 5000;

// Layout at 96 dots per inch, scaled to the window's DPI.
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
constexpr int kIconGap = 12;
constexpr int kClientWidth = 380;
constexpr int kBarTop = kMargin + kIconSize + 14;
constexpr int kBarHeight = 18;
constexpr int kClientHeight = kBarTop + kBarHeight + kMargin;

// A caption and a thin frame, nothing else: no system menu, so no close button either.
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION;
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW;

// Not declared for a Windows 7 target.
constexpr UINT kWmDpiChanged = 0x02E0;

// Shared between the reporting threads and the UI thread.
std::atomic<bool> g_removal_progress_enabled{true};
// Numbers the removals, so that a delayed show meant for one that has ended is dropped.
std::atomic<uint32_t> g_last_removal{0};
// The number of the removal that runs now; 0 when none does.
std::atomic<uint32_t> g_running_removal{0};
std::atomic<size_t> g_progress_done{0};
std::atomic<size_t> g_progress_total{0};
// At most one update waits for the UI thread; it takes the latest values when it runs.
std::atomic<bool> g_update_posted{false};
// GetTickCount when the UI thread last took an update.
std::atomic<DWORD> g_last_update_ms{0};
std::atomic<uint32_t> g_shows{0};
std::atomic<uint32_t> g_updates_posted{0};

// The window and what it draws with; touched only on the UI thread.
struct ProgressWindow {
  base::win::ScopedFont font;
  base::win::ScopedIcon icon;
  base::win::ScopedIcon small_icon;
  // Declared last, so it goes before the font and icons it uses.
  base::win::ScopedWindow window;
  HWND text = nullptr;  // children: destroyed with the window
  HWND bar = nullptr;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  size_t done = 0;
  size_t total = 0;
  int bar_range = -1;
};

base::LazyInstance<ProgressWindow> g_progress_window;

// Per-monitor DPI functions exist from Windows 10 on; before that the process is aware of
// the system DPI only, which a screen device context gives.
template <typename Function>
Function User32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

UINT WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  // 0 when the window is not valid.
  if (get_dpi_for_window) {
    if (const UINT dpi = get_dpi_for_window(window)) return dpi;
  }
  base::win::ScopedScreenDC screen(::GetDC(nullptr));
  const int dpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

int Scale(int value, UINT dpi) {
  return ::MulDiv(value, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The font of message boxes, at the given DPI; null when the system does not say.
HFONT CreateMessageFont(UINT dpi) {
  using SystemParametersInfoForDpiFunction = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  static const auto system_parameters_info_for_dpi =
      User32Function<SystemParametersInfoForDpiFunction>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  const BOOL got =
      system_parameters_info_for_dpi
          ? system_parameters_info_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                                           dpi)
          : ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  return got ? ::CreateFontIndirectW(&metrics.lfMessageFont) : nullptr;
}

// The product's icon from the executable's resources, at a size in pixels; null when the
// module has none.
HICON LoadProductIcon(int size) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), L"IDR_MAINFRAME", IMAGE_ICON,
                                         size, size, LR_DEFAULTCOLOR));
}

RECT WindowRectForClient(UINT dpi) {
  RECT rect = {0, 0, Scale(kClientWidth, dpi), Scale(kClientHeight, dpi)};
  using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi =
      User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
  if (adjust_for_dpi) {
    adjust_for_dpi(&rect, kWindowStyle, FALSE, kWindowExStyle, dpi);
  } else {
    ::AdjustWindowRectEx(&rect, kWindowStyle, FALSE, kWindowExStyle);
  }
  return rect;
}

RECT PrimaryWorkArea() {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  const HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!::GetMonitorInfoW(monitor, &info)) {
    return RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  return info.rcWork;
}

// Sizes everything for the DPI: centred on the primary screen's work area, or, when the
// window has moved to a screen of another DPI, in the rectangle the system suggests.
void ApplyDpi(ProgressWindow& ui, HWND window, UINT dpi, const RECT* suggested) {
  ui.dpi = dpi;
  if (HFONT font = CreateMessageFont(dpi)) {
    ::SendMessageW(ui.text, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ui.font.reset(font);  // the old one only now, once nothing uses it
  }
  if (HICON icon = LoadProductIcon(Scale(kIconSize, dpi))) {
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ui.icon.reset(icon);
  }
  if (HICON icon = LoadProductIcon(Scale(kSmallIconSize, dpi))) {
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    ui.small_icon.reset(icon);
  }

  RECT rect;
  if (suggested) {
    rect = *suggested;
  } else {
    const RECT frame = WindowRectForClient(dpi);
    const RECT work = PrimaryWorkArea();
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    rect.left = work.left + ((work.right - work.left) - width) / 2;
    rect.top = work.top + ((work.bottom - work.top) - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
  }
  ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);

  const int margin = Scale(kMargin, dpi);
  const int text_left = margin + Scale(kIconSize + kIconGap, dpi);
  const int client_width = Scale(kClientWidth, dpi);
  ::SetWindowPos(ui.text, nullptr, text_left, margin, client_width - text_left - margin,
                 Scale(kIconSize, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(ui.bar, nullptr, margin, Scale(kBarTop, dpi), client_width - 2 * margin,
                 Scale(kBarHeight, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(window, nullptr, TRUE);
}

void PaintIcon(const ProgressWindow& ui, HWND window) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(window, &paint);
  if (dc && ui.icon) {
    const int size = Scale(kIconSize, ui.dpi);
    const int margin = Scale(kMargin, ui.dpi);
    ::DrawIconEx(dc, margin, margin, ui.icon.get(), size, size, 0, nullptr, DI_NORMAL);
  }
  ::EndPaint(window, &paint);
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Alt+F4 and every other request to close end here: only the end of the removal
    // closes the window, through its owner.
    case WM_CLOSE:
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    case WM_PAINT:
      PaintIcon(g_progress_window.Get(), window);
      return 0;
    case kWmDpiChanged: {
      ProgressWindow& ui = g_progress_window.Get();
      // It may come while the window is being made, before the children exist.
      if (ui.text && ui.bar) {
        ApplyDpi(ui, window, HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      }
      return 0;
    }
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

bool RegisterWindowClass(HINSTANCE instance) {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &ProgressWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);  // shared: never destroyed
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = internal::kRemovalProgressWindowClass;
  // 0 is failure; a class left by an earlier registration serves as well.
  registered =
      ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

// Puts the latest reported values on the bar, if there is one.
void TakeProgress(ProgressWindow& ui) {
  ui.total = g_progress_total.load();
  ui.done = std::min(g_progress_done.load(), ui.total);
  if (!ui.bar) return;
  // The bar's range is an int; a removal of more entries than that is scaled down.
  const size_t divisor = ui.total / INT_MAX + 1;
  const int range = std::max(1, static_cast<int>(ui.total / divisor));
  if (range != ui.bar_range) {
    ::SendMessageW(ui.bar, PBM_SETRANGE32, 0, range);
    ui.bar_range = range;
  }
  ::SendMessageW(ui.bar, PBM_SETPOS, static_cast<WPARAM>(ui.done / divisor), 0);
}

// The common controls are loaded only here: imported, they would be loaded at every start
// of the program, silent runs and the working copy included, and that took a noticeable
// share of a start. Looked for as the import would be (the manifest's version first), but
// never in the program's own folder.
void InitProgressBarClass() {
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // Null on failure; kept loaded for the rest of the process, as an import would be.
  const HMODULE controls_module =
      ::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const FARPROC address =
      controls_module ? ::GetProcAddress(controls_module, "InitCommonControlsEx") : nullptr;
  if (!address) {
    LOG_LINE(WARNING) << "common controls not loaded, error " << ::GetLastError();
    return;
  }
  const auto init = base::win::FunctionCast<InitFunction>(address);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  // FALSE when the class cannot be registered; the bar is then missing, the rest shows.
  init(&controls);
}

void CreateProgressWindow(ProgressWindow& ui) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  InitProgressBarClass();
  if (!RegisterWindowClass(instance)) {
    LOG_LINE(WARNING) << "RegisterClassExW failed, error " << ::GetLastError();
    return;
  }
  // Made hidden on the primary screen, so it has that screen's DPI before it is sized.
  const RECT work = PrimaryWorkArea();
  ui.window.reset(::CreateWindowExW(kWindowExStyle, internal::kRemovalProgressWindowClass,
                                    internal::kRemovalProgressCaption, kWindowStyle, work.left,
                                    work.top, 0, 0, nullptr, nullptr, instance, nullptr));
  if (!ui.window) {
    LOG_LINE(WARNING) << "CreateWindowExW failed, error " << ::GetLastError();
    return;
  }
  const HWND window = ui.window.get();
  ui.text = ::CreateWindowExW(0, L"STATIC", internal::kRemovalProgressText,
                              WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0,
                              0, 0, window, nullptr, instance, nullptr);
  ui.bar = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                             nullptr, instance, nullptr);
  ui.bar_range = -1;
  ApplyDpi(ui, window, WindowDpi(window), nullptr);
  TakeProgress(ui);
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::UpdateWindow(window);
  LOG_LINE(INFO) << "removal progress window shown";
}

void CloseProgressWindow() {
  ProgressWindow& ui = g_progress_window.Get();
  ui.text = nullptr;
  ui.bar = nullptr;
  ui.window.reset();
  // Only now that the window that used them is gone.
  ui.font.reset();
  ui.icon.reset();
  ui.small_icon.reset();
}

// UI thread: half a second after the removal began.
void ShowIfStillRunning(uint32_t removal) {
  if (g_running_removal.load() != removal || !g_removal_progress_enabled.load()) return;
  g_shows.fetch_add(1);
  ProgressWindow& ui = g_progress_window.Get();
  if (!ui.window) CreateProgressWindow(ui);
  TakeProgress(ui);
}

// UI thread.
void TakeUpdate() {
  g_last_update_ms.store(::GetTickCount());
  // Cleared before the values are read: a report made meanwhile posts the next update.
  g_update_posted.store(false);
  TakeProgress(g_progress_window.Get());
}

struct ClosedSignal : public base::RefCountedThreadSafe<ClosedSignal> {
  base::WaitableEvent closed{true, false};
};

void CloseAndSignal(ClosedSignal* signal) {
  CloseProgressWindow();
  signal->closed.Signal();
}

bool OnUiThread() {
  setup::SetupThread::ID current;
  return setup::SetupThread::IdentifyCurrentThread(&current) && current == setup::SetupThread::UI;
}

// The removal starts now: the window is shown half a second from now unless it has ended.
void BeginWindow() {
  if (!g_removal_progress_enabled.load()) return;
  uint32_t removal = g_last_removal.fetch_add(1) + 1;
  if (removal == 0) removal = g_last_removal.fetch_add(1) + 1;  // 0 means "none"
  g_progress_done.store(0);
  g_progress_total.store(0);
  g_update_posted.store(false);
  g_running_removal.store(removal);
  // Dropped when there is no UI thread; then nothing is shown.
  static_cast<void>(setup::SetupThread::PostToThread(
      setup::SetupThread::UI, FROM_HERE_WITH_FUNCTION("uninstall::BeginWindow"),
      base::Bind(&ShowIfStillRunning, removal), true,
      base::TimeDelta::FromMilliseconds(internal::kRemovalProgressShowDelayMs)));
}

// Posts to the UI thread at most about 30 times a second, and the last report always
// reaches the window.
void ReportToWindow(size_t done, size_t total) {
  if (g_running_removal.load() == 0) return;
  g_progress_total.store(total);
  g_progress_done.store(done);
  // The plain load first: while an update waits, a report costs no locked instruction.
  if (g_update_posted.load() || g_update_posted.exchange(true)) return;
  // Due one interval after the UI thread took the previous update.
  const DWORD since_last = ::GetTickCount() - g_last_update_ms.load();
  const DWORD delay_ms = since_last < kRemovalProgressUpdateIntervalMs
                             ? kRemovalProgressUpdateIntervalMs - since_last
                             : 0;
  g_updates_posted.fetch_add(1);
  // Without a UI thread the flag stays set and later reports post nothing.
  static_cast<void>(setup::SetupThread::PostToThread(
      setup::SetupThread::UI, FROM_HERE_WITH_FUNCTION("uninstall::ReportToWindow"),
      base::Bind(&TakeUpdate), true, base::TimeDelta::FromMilliseconds(delay_ms)));
}

// Closes the window, or cancels its showing. Off the UI thread it returns once the UI
// thread has closed it (or after a few seconds, should that thread be stuck), so nothing
// shown afterwards stands beside it.
void EndWindow() {
  if (g_running_removal.exchange(0) == 0) return;
  if (OnUiThread()) {
    CloseProgressWindow();
    return;
  }
  base::RefPtr<ClosedSignal> signal(new ClosedSignal);
  if (!setup::SetupThread::PostToThread(
          setup::SetupThread::UI, FROM_HERE_WITH_FUNCTION("uninstall::EndWindow"),
          base::Bind(&CloseAndSignal, signal), true, base::TimeDelta())) {
    return;
  }
  // A stuck UI thread must not hold up the end of the uninstall for ever.
  if (!signal->closed.TimedWait(kCloseWaitMs * 1000)) {
    LOG_LINE(WARNING) << "removal progress window not closed in time";
  }
}

const RemovalProgressReceiver kWindowReceiver = {&BeginWindow, &ReportToWindow, &EndWindow};

}  // namespace

void UseRemovalProgressWindow() {
  SetRemovalProgressReceiver(&kWindowReceiver);
  task::SetRunEndHook(&EndWindow);
}

void SetRemovalProgressEnabled(bool enabled) { g_removal_progress_enabled.store(enabled); }

namespace internal {

RemovalProgressView GetRemovalProgressViewForTesting() {
  const ProgressWindow& ui = g_progress_window.Get();
  RemovalProgressView view;
  view.shows = g_shows.load();
  view.updates_posted = g_updates_posted.load();
  view.window_open = ui.window.is_valid();
  view.done = ui.done;
  view.total = ui.total;
  return view;
}

}  // namespace internal

}  // namespace uninstall
