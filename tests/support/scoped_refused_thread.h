#ifndef TESTS_SUPPORT_SCOPED_REFUSED_THREAD_H_
#define TESTS_SUPPORT_SCOPED_REFUSED_THREAD_H_

#include <string>
#include <utility>

#include "base/threading/thread.h"

namespace test_support {

// While it lives, a base::Thread of the given name does not start, as if the system had
// refused to create it. One at a time; set it before the threads that start others run.
class ScopedRefusedThread {
 public:
  explicit ScopedRefusedThread(std::string name) : name_(std::move(name)) {
    base::internal::g_thread_name_refused_for_testing = name_.c_str();
  }
  ~ScopedRefusedThread() { base::internal::g_thread_name_refused_for_testing = nullptr; }
  ScopedRefusedThread(const ScopedRefusedThread&) = delete;
  ScopedRefusedThread& operator=(const ScopedRefusedThread&) = delete;

 private:
  const std::string name_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCOPED_REFUSED_THREAD_H_
