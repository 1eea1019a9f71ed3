#ifndef BASE_WIN_WINDOWS_INCLUDE_H_
#define BASE_WIN_WINDOWS_INCLUDE_H_

// The one place that includes <windows.h>. Every other file includes this header
// first, so the whole program sees the same Windows API surface. Headers that
// WIN32_LEAN_AND_MEAN leaves out (shellapi.h, shlobj.h, tlhelp32.h, ...) are included
// after this one by the files that need them.

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // Windows 7: the oldest system the program declares.
#endif
#ifndef WINVER
#define WINVER _WIN32_WINNT
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>

#endif  // BASE_WIN_WINDOWS_INCLUDE_H_
