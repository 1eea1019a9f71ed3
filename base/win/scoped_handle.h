#ifndef BASE_WIN_SCOPED_HANDLE_H_
#define BASE_WIN_SCOPED_HANDLE_H_

#include "base/win/windows_include.h"

#include <cstdio>
#include <utility>

namespace base::win {

// Owns one Windows handle of a kind; Traits give the kind's empty value and how to
// close it. Move-only; get() lends, release() gives up ownership, reset() closes.
template <typename Traits>
class ScopedGenericHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedGenericHandle() : handle_(Traits::Empty()) {}
  explicit ScopedGenericHandle(Handle handle) : handle_(handle) {}
  ~ScopedGenericHandle() { reset(); }

  ScopedGenericHandle(ScopedGenericHandle&& other) noexcept : handle_(other.release()) {}
  ScopedGenericHandle& operator=(ScopedGenericHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedGenericHandle(const ScopedGenericHandle&) = delete;
  ScopedGenericHandle& operator=(const ScopedGenericHandle&) = delete;

  Handle get() const { return handle_; }
  bool is_valid() const { return handle_ != Traits::Empty(); }
  explicit operator bool() const { return is_valid(); }

  Handle release() {
    Handle handle = handle_;
    handle_ = Traits::Empty();
    return handle;
  }

  void reset(Handle handle = Traits::Empty()) {
    if (handle_ != Traits::Empty()) Traits::Close(handle_);
    handle_ = handle;
  }

  // For out-parameters of Windows calls: closes what is held and lends the slot.
  Handle* receive() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_;
};

// Events, processes, threads, mutexes, tokens, jobs: empty at null.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::CloseHandle(h); }
};

// Files and Tool Help snapshots: empty at INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::CloseHandle(h); }
};

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::FindClose(h); }
};

struct RegKeyTraits {
  using Handle = HKEY;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::RegCloseKey(h); }
};

struct LocalMemoryTraits {
  using Handle = HLOCAL;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::LocalFree(h); }
};

// Windows can be destroyed only by the thread that created them, so the owner must live
// and die on that thread.
struct WindowTraits {
  using Handle = HWND;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::DestroyWindow(h); }
};

// Modules loaded with LoadLibrary*; not for GetModuleHandle results, which hold no reference.
struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { ::FreeLibrary(h); }
};

// Files opened through the runtime library (_wfopen), for readers that take a FILE*.
struct StdioFileTraits {
  using Handle = FILE*;
  static Handle Empty() { return nullptr; }
  static void Close(Handle h) { std::fclose(h); }
};

using ScopedHandle = ScopedGenericHandle<KernelHandleTraits>;
using ScopedFileHandle = ScopedGenericHandle<FileHandleTraits>;
using ScopedFindHandle = ScopedGenericHandle<FindHandleTraits>;
using ScopedRegKey = ScopedGenericHandle<RegKeyTraits>;
using ScopedLocalMemory = ScopedGenericHandle<LocalMemoryTraits>;
using ScopedStdioFile = ScopedGenericHandle<StdioFileTraits>;
using ScopedWindow = ScopedGenericHandle<WindowTraits>;
using ScopedModule = ScopedGenericHandle<ModuleTraits>;

// One user of a window class that is known by name: registers it when constructed and
// unregisters it when released. Several users may share a class: a registration that
// finds the class there already is no error, and unregistering fails harmlessly while
// another user's window still has the class, so the last user to go removes it.
// `name` must outlive the object. Move-only.
class ScopedWindowClass {
 public:
  ScopedWindowClass() = default;
  // `window_class` names the class and its module in lpszClassName and hInstance.
  explicit ScopedWindowClass(const WNDCLASSEXW& window_class)
      : name_(window_class.lpszClassName), instance_(window_class.hInstance) {
    // 0 on failure, also when the class exists already; either way the class is ours to
    // try to remove at the end.
    ::RegisterClassExW(&window_class);
  }
  ~ScopedWindowClass() { reset(); }

  ScopedWindowClass(ScopedWindowClass&& other) noexcept
      : name_(std::exchange(other.name_, nullptr)), instance_(other.instance_) {}
  ScopedWindowClass& operator=(ScopedWindowClass&& other) noexcept {
    if (this != &other) {
      reset();
      name_ = std::exchange(other.name_, nullptr);
      instance_ = other.instance_;
    }
    return *this;
  }
  ScopedWindowClass(const ScopedWindowClass&) = delete;
  ScopedWindowClass& operator=(const ScopedWindowClass&) = delete;

  const wchar_t* get() const { return name_; }

  // Gives up the duty to unregister; returns the class name.
  const wchar_t* release() { return std::exchange(name_, nullptr); }

  void reset() {
    // Fails while a window of the class still exists; the class then stays for its owner.
    if (name_) ::UnregisterClassW(name_, instance_);
    name_ = nullptr;
  }

 private:
  const wchar_t* name_ = nullptr;
  HINSTANCE instance_ = nullptr;
};

}  // namespace base::win

#endif  // BASE_WIN_SCOPED_HANDLE_H_
