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

}  // namespace base::win

#endif  // BASE_WIN_SCOPED_HANDLE_H_
