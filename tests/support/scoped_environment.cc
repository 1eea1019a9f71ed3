#include "tests/support/scoped_environment.h"

#include "base/win/windows_include.h"

namespace test_support {

namespace {

// The longest value a variable can have, terminator included.
constexpr DWORD kMaxValue = 32767;

}  // namespace

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value)
    : name_(name) {
  std::wstring old(kMaxValue, L'\0');
  // Returns the length without the terminator, 0 when the variable is not set, or the
  // size needed when the buffer is too small.
  const DWORD length = ::GetEnvironmentVariableW(name, old.data(), kMaxValue);
  had_value_ = length > 0 && length < kMaxValue;
  if (had_value_) old_ = old.substr(0, length);
  ::SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  ::SetEnvironmentVariableW(name_, had_value_ ? old_.c_str() : nullptr);
}

}  // namespace test_support
