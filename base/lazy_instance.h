#ifndef BASE_LAZY_INSTANCE_H_
#define BASE_LAZY_INSTANCE_H_

#include <atomic>
#include <cstdint>
#include <new>

#include "base/at_exit.h"
#include "base/win/windows_include.h"

namespace base {

// How a lazy instance makes and unmakes its object in the storage it provides.
template <typename T>
struct DefaultLazyInstanceTraits {
  static constexpr bool kRegisterOnExit = true;
  static T* New(void* storage) { return new (storage) T(); }
  static void Delete(T* object) { object->~T(); }
};

// Never destroyed: for objects that threads may still use while the process ends.
template <typename T>
struct LeakyLazyInstanceTraits {
  static constexpr bool kRegisterOnExit = false;
  static T* New(void* storage) { return new (storage) T(); }
  static void Delete(T*) {}
};

// A process-wide object made on first use, in static storage. Declare at namespace scope:
//   base::LazyInstance<Foo> g_foo;          g_foo.Get().Bar();
//   base::LazyInstance<Foo>::Leaky g_bar;
// The first caller builds the object; callers that arrive meanwhile yield until it is
// published. A non-leaky object is destroyed by the AtExitManager, newest first, after
// which a later Get builds it again.
template <typename T, typename Traits = DefaultLazyInstanceTraits<T>>
class LazyInstance {
 public:
  using Leaky = LazyInstance<T, LeakyLazyInstanceTraits<T>>;

  // Constant-initialised, so an instance is usable before any static constructor ran.
  constexpr LazyInstance() = default;
  LazyInstance(const LazyInstance&) = delete;
  LazyInstance& operator=(const LazyInstance&) = delete;

  T& Get() { return *Pointer(); }
  T* operator->() { return Pointer(); }

  T* Pointer() {
    uintptr_t state = state_.load(std::memory_order_acquire);
    if (state >= kCreated) return reinterpret_cast<T*>(state);
    uintptr_t expected = kNone;
    if (state_.compare_exchange_strong(expected, kCreating, std::memory_order_acquire)) {
      T* object = Traits::New(storage_);
      state_.store(reinterpret_cast<uintptr_t>(object), std::memory_order_release);
      if constexpr (Traits::kRegisterOnExit) AtExitManager::RegisterCallback(&OnExit, this);
      return object;
    }
    // Another thread is building it.
    while ((state = state_.load(std::memory_order_acquire)) == kCreating) ::Sleep(0);
    return reinterpret_cast<T*>(state);
  }

  // Whether the object exists now (it may be made or unmade right after).
  bool IsCreated() const { return state_.load(std::memory_order_acquire) >= kCreated; }

 private:
  static constexpr uintptr_t kNone = 0;
  static constexpr uintptr_t kCreating = 1;
  static constexpr uintptr_t kCreated = 2;  // and above: the object's address

  static void OnExit(void* argument) {
    auto* self = static_cast<LazyInstance*>(argument);
    Traits::Delete(reinterpret_cast<T*>(self->state_.load(std::memory_order_acquire)));
    self->state_.store(kNone, std::memory_order_release);
  }

  std::atomic<uintptr_t> state_{kNone};
  alignas(T) unsigned char storage_[sizeof(T)] = {};
};

}  // namespace base

#endif  // BASE_LAZY_INSTANCE_H_
