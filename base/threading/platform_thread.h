#ifndef BASE_THREADING_PLATFORM_THREAD_H_
#define BASE_THREADING_PLATFORM_THREAD_H_

#include <cstddef>

#include "base/win/scoped_handle.h"
#include "base/win/windows_include.h"

namespace base {

// Operating-system threads, without a message loop.
class PlatformThread {
 public:
  // Runs on the new thread.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void ThreadEntry() = 0;
  };

  // Starts a thread that calls delegate->ThreadEntry(). A stack size of 0 takes the
  // system default. With `out_handle` the caller gets the handle to join; without, the
  // thread runs detached. False when the thread could not be created.
  [[nodiscard]] static bool Create(size_t stack_size, Delegate* delegate,
                                   win::ScopedHandle* out_handle);
  // Waits for the thread to end; the handle is closed on return.
  static void Join(win::ScopedHandle handle);
  static DWORD CurrentId() { return ::GetCurrentThreadId(); }
  // Names the calling thread for an attached debugger; does nothing without one.
  static void SetName(const char* name);
  // Raises the debugger's thread-naming exception for the calling thread and carries on
  // whatever a debugger does with it. Public so that it can be tested without a debugger.
  static void RaiseThreadNameException(const char* name);

  PlatformThread() = delete;
};

}  // namespace base

#endif  // BASE_THREADING_PLATFORM_THREAD_H_
