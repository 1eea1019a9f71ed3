#ifndef UNINSTALL_REMOVAL_PROGRESS_WINDOW_H_
#define UNINSTALL_REMOVAL_PROGRESS_WINDOW_H_

#include <cstddef>
#include <cstdint>

// A small window on the UI thread that shows how far the removal has got. It appears only
// when the removal is still running half a second after it began, so a fast removal shows
// nothing, and it cannot be closed by the user: a removal cannot be undone halfway.
//
// It receives the tasks' reports (TamberSetup/uninstall/removal_progress.h) from any
// thread; the window lives on the UI setup thread and is driven by tasks posted there, so
// its message loop serves it.
namespace uninstall {

// Makes the window the receiver of the removal's progress, and closes it at the end of
// every run, whichever way the run ends. Before the graph starts.
void UseRemovalProgressWindow();

// Off (silent mode): nothing is shown. On by default.
void SetRemovalProgressEnabled(bool enabled);

namespace internal {

inline constexpr wchar_t kRemovalProgressCaption[] = L"Ovrin 卸载进度";
inline constexpr wchar_t kRemovalProgressText[] = L"正在卸载 Ovrin，请稍候…";
inline constexpr wchar_t kRemovalProgressWindowClass[] = L"Ovrin_RemovalProgressWindow";
inline constexpr uint32_t kRemovalProgressShowDelayMs = 500;
// About 30 updates a second.
inline constexpr uint32_t kRemovalProgressUpdateIntervalMs = 33;

// What the UI thread has made of the calls so far. For tests; call on the UI thread.
struct RemovalProgressView {
  uint32_t shows = 0;           // delayed shows that found their removal still running
  uint32_t updates_posted = 0;  // progress updates posted to the UI thread
  bool window_open = false;
  size_t done = 0;  // the progress as the UI thread last took it
  size_t total = 0;
};
RemovalProgressView GetRemovalProgressViewForTesting();

}  // namespace internal

}  // namespace uninstall

#endif  // UNINSTALL_REMOVAL_PROGRESS_WINDOW_H_
