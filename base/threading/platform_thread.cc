#include "base/threading/platform_thread.h"

#include <utility>

#include "base/logging.h"

namespace base {

namespace {

// The exception a debugger takes as "name this thread".
constexpr DWORD kThreadNameException = 0x406D1388;

DWORD WINAPI ThreadStart(void* argument) {
  static_cast<PlatformThread::Delegate*>(argument)->ThreadEntry();
  return 0;
}

// A debugger sees the exception first; whatever it does with it, execution continues here
// instead of ending the process as an unhandled exception.
LONG CALLBACK ContinueAfterThreadName(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == kThreadNameException) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool PlatformThread::Create(size_t stack_size, Delegate* delegate,
                            win::ScopedHandle* out_handle) {
  // The flag makes the size the reserved stack, not the first commit; every system this
  // program runs on (Windows 7 and later) knows it.
  DWORD flags = stack_size > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
  // Null on failure. Without a taker the handle is closed at once; the thread runs on.
  win::ScopedHandle handle(
      ::CreateThread(nullptr, stack_size, &ThreadStart, delegate, flags, nullptr));
  if (!handle) return false;
  if (out_handle) *out_handle = std::move(handle);
  return true;
}

void PlatformThread::Join(win::ScopedHandle handle) {
  DWORD result = ::WaitForSingleObject(handle.get(), INFINITE);
  ASSERT_DEBUG_EQ(result, WAIT_OBJECT_0);
}

void PlatformThread::SetName(const char* name) {
  if (!::IsDebuggerPresent()) return;
  RaiseThreadNameException(name);
}

void PlatformThread::RaiseThreadNameException(const char* name) {
  // The record the debugger reads: type 0x1000, name, thread id, flags.
  ULONG_PTR arguments[4] = {0x1000, reinterpret_cast<ULONG_PTR>(name),
                            static_cast<ULONG_PTR>(CurrentId()), 0};
  void* handler = ::AddVectoredExceptionHandler(1, &ContinueAfterThreadName);
  // Without the handler the exception would end the process.
  if (!handler) return;
  ::RaiseException(kThreadNameException, 0, 4, arguments);
  ::RemoveVectoredExceptionHandler(handler);
}

}  // namespace base
