#ifndef BASE_THREADING_THREAD_SLOT_H_
#define BASE_THREADING_THREAD_SLOT_H_

#include "base/win/windows_include.h"

namespace base {

// One thread-local storage index: a pointer per thread, null until the thread sets it.
class ThreadSlot {
 public:
  ThreadSlot();
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  void* Get() const;
  void Set(void* value);

 private:
  DWORD slot_;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_SLOT_H_
