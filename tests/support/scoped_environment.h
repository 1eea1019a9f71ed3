#ifndef TESTS_SUPPORT_SCOPED_ENVIRONMENT_H_
#define TESTS_SUPPORT_SCOPED_ENVIRONMENT_H_

#include <string>

namespace test_support {

// Sets an environment variable of this process for the life of the scope, then gives it
// back its earlier value, or removes it when it had none.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const wchar_t* name_;
  bool had_value_ = false;
  std::wstring old_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCOPED_ENVIRONMENT_H_
