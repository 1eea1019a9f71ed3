#include "base/threading/thread_slot.h"

#include "base/logging.h"

namespace base {

ThreadSlot::ThreadSlot() : slot_(::TlsAlloc()) {
  DWORD slot = slot_;
  // Spelled out rather than TLS_OUT_OF_INDEXES so the failure line reads the same
  // whichever SDK built the program.
  ASSERT_ALWAYS_NE(slot, ((DWORD)0xFFFFFFFF));
}

ThreadSlot::~ThreadSlot() {
  BOOL freed = ::TlsFree(slot_);
  ASSERT_DEBUG(freed) << "Failed to deallocate tls slot with TlsFree().";
}

void* ThreadSlot::Get() const { return ::TlsGetValue(slot_); }

void ThreadSlot::Set(void* value) {
  if (!::TlsSetValue(slot_, value)) {
    LOG_LINE(FATAL) << "Failed to TlsSetValue().";
  }
}

}  // namespace base
