#ifndef BASE_BIND_H_
#define BASE_BIND_H_

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/callback.h"
#include "base/memory/ref_counted.h"

namespace base {

// Binds an object pointer that the task does not keep alive: the caller guarantees the
// object outlives every run of the task.
template <typename T>
class UnretainedWrapper {
 public:
  explicit UnretainedWrapper(T* object) : object_(object) {}
  T* get() const { return object_; }

 private:
  T* object_;
};

template <typename T>
UnretainedWrapper<T> Unretained(T* object) {
  return UnretainedWrapper<T>(object);
}

// Gives the task ownership of a heap object: it is deleted with the bound state, on the
// thread that releases the task, whether or not the task ran.
template <typename T>
class OwnedWrapper {
 public:
  explicit OwnedWrapper(T* object) : object_(object) {}
  OwnedWrapper(OwnedWrapper&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  OwnedWrapper(const OwnedWrapper&) = delete;
  OwnedWrapper& operator=(const OwnedWrapper&) = delete;
  ~OwnedWrapper() { delete object_; }
  T* get() const { return object_; }

 private:
  T* object_;
};

template <typename T>
OwnedWrapper<T> Owned(T* object) {
  return OwnedWrapper<T>(object);
}

namespace internal {

// What the function receives for a bound argument: wrapped and counted objects are passed
// as plain pointers, everything else as the stored value.
template <typename T>
struct Unwrapper {
  static T& Get(T& value) { return value; }
};
template <typename T>
struct Unwrapper<UnretainedWrapper<T>> {
  static T* Get(const UnretainedWrapper<T>& wrapper) { return wrapper.get(); }
};
template <typename T>
struct Unwrapper<OwnedWrapper<T>> {
  static T* Get(const OwnedWrapper<T>& wrapper) { return wrapper.get(); }
};
template <typename T>
struct Unwrapper<RefPtr<T>> {
  static T* Get(const RefPtr<T>& object) { return object.get(); }
};

template <typename T>
decltype(auto) Unwrap(T& value) {
  return Unwrapper<T>::Get(value);
}

template <typename T>
struct IsRawPointer : std::is_pointer<std::decay_t<T>> {};

template <typename Functor, typename... Bound>
class BindState final : public BindStateBase {
 public:
  template <typename F, typename... Args>
  explicit BindState(F&& functor, Args&&... args)
      : functor_(std::forward<F>(functor)), bound_(std::forward<Args>(args)...) {}

  static void Invoke(BindStateBase* base) {
    auto* self = static_cast<BindState*>(base);
    std::apply([self](auto&... bound) { std::invoke(self->functor_, Unwrap(bound)...); },
               self->bound_);
  }

 private:
  ~BindState() override = default;

  Functor functor_;
  std::tuple<Bound...> bound_;
};

}  // namespace internal

// Makes a Closure from a function, method or lambda and every argument it takes:
//   Bind(&Function, 1, "a")
//   Bind(&Foo::Method, Unretained(foo), x)     the task does not own foo
//   Bind(&Foo::Method, RefPtr<Foo>(foo), x)    the task keeps foo alive
// Arguments are copied (or moved) into the bound state and passed as lvalues to it.
template <typename Functor, typename... Args>
Closure Bind(Functor&& functor, Args&&... args) {
  using F = std::decay_t<Functor>;
  if constexpr (std::is_member_function_pointer_v<F>) {
    static_assert(sizeof...(Args) >= 1, "a method needs its object");
    static_assert(!internal::IsRawPointer<std::tuple_element_t<0, std::tuple<Args...>>>::value,
                  "bind the object as Unretained(p) or RefPtr<T>(p)");
  }
  using State = internal::BindState<F, std::decay_t<Args>...>;
  return Closure(RefPtr<BindStateBase>(
                     new State(std::forward<Functor>(functor), std::forward<Args>(args)...)),
                 &State::Invoke);
}

}  // namespace base

#endif  // BASE_BIND_H_
