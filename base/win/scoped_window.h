#ifndef BASE_WIN_SCOPED_WINDOW_H_
#define BASE_WIN_SCOPED_WINDOW_H_

#include "base/win/windows_include.h"

#include "base/win/scoped_handle.h"

namespace base::win {

// A window may only be destroyed by the thread that created it: keep its owner there.
struct WindowTraits {
  using Handle = HWND;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::DestroyWindow(h); }
};

// Icons made by LoadImageW without LR_SHARED (shared ones must never be destroyed).
struct IconTraits {
  using Handle = HICON;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::DestroyIcon(h); }
};

struct FontTraits {
  using Handle = HFONT;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::DeleteObject(h); }
};

// The screen's device context from GetDC(nullptr).
struct ScreenDCTraits {
  using Handle = HDC;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::ReleaseDC(nullptr, h); }
};

using ScopedWindow = ScopedGenericHandle<WindowTraits>;
using ScopedIcon = ScopedGenericHandle<IconTraits>;
using ScopedFont = ScopedGenericHandle<FontTraits>;
using ScopedScreenDC = ScopedGenericHandle<ScreenDCTraits>;

}  // namespace base::win

#endif  // BASE_WIN_SCOPED_WINDOW_H_
