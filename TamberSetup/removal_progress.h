#ifndef TAMBERSETUP_REMOVAL_PROGRESS_H_
#define TAMBERSETUP_REMOVAL_PROGRESS_H_

#include <cstddef>
#include <cstdint>

// A small window on the UI thread that shows how far the removal has got. It appears only
// when the removal is still running half a second after it began, so a fast removal shows
// nothing, and it cannot be closed by the user: a removal cannot be undone halfway.
//
// Every function may be called on any thread; the window lives on the UI setup thread and
// is driven by tasks posted there, so its message loop serves it.
namespace uninstall {

// The removal starts now: the window is shown half a second from now unless it has ended.
void BeginRemovalProgress();

// `done` of `total` entries are dealt with. Called for every entry, so it is cheap: it
// posts to the UI thread at most about 30 times a second, and the last report always
// reaches the window.
void ReportRemovalProgress(size_t done, size_t total);

// The removal is over: closes the window, or cancels its showing. Off the UI thread it
// returns once the UI thread has closed it (or after a few seconds, should that thread be
// stuck), so nothing shown afterwards stands beside it. Harmless when nothing runs.
void EndRemovalProgress();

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

#endif  // TAMBERSETUP_REMOVAL_PROGRESS_H_
