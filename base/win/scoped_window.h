#ifndef BASE_WIN_SCOPED_WINDOW_H_
#define BASE_WIN_SCOPED_WINDOW_H_

#include "base/win/windows_include.h"

#include "base/win/scoped_handle.h"

namespace base::win {

// ScopedWindow lives in scoped_handle.h with the other kernel and window owners.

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

using ScopedIcon = ScopedGenericHandle<IconTraits>;
using ScopedFont = ScopedGenericHandle<FontTraits>;
using ScopedScreenDC = ScopedGenericHandle<ScreenDCTraits>;

}  // namespace base::win

#endif  // BASE_WIN_SCOPED_WINDOW_H_
