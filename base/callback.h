#ifndef BASE_CALLBACK_H_
#define BASE_CALLBACK_H_

#include <utility>

#include "base/memory/ref_counted.h"

namespace base {

// The bound function and arguments of a Closure. Counted atomically: a task is made on one
// thread and released on another, and the bound arguments die with the last reference.
class BindStateBase : public RefCountedThreadSafe<BindStateBase> {
 protected:
  BindStateBase() = default;
  virtual ~BindStateBase() = default;

 private:
  friend struct DefaultRefCountedThreadSafeTraits<BindStateBase>;
};

// A task: something to run with no arguments and no result, made by Bind. Copies share
// the bound state; destroying the last copy unrun releases the bound arguments.
class Closure {
 public:
  using InvokeFunction = void (*)(BindStateBase*);

  Closure() = default;
  Closure(RefPtr<BindStateBase> state, InvokeFunction invoke)
      : state_(std::move(state)), invoke_(invoke) {}

  bool is_null() const { return !state_; }
  void Run() const { invoke_(state_.get()); }
  // Drops this copy's reference to the bound state.
  void Reset() {
    state_.reset();
    invoke_ = nullptr;
  }
  // Same bound state and invoker: copies of one Bind.
  bool Equals(const Closure& other) const {
    return state_ == other.state_ && invoke_ == other.invoke_;
  }

 private:
  RefPtr<BindStateBase> state_;
  InvokeFunction invoke_ = nullptr;
};

}  // namespace base

#endif  // BASE_CALLBACK_H_
