#ifndef BASE_WIN_SCOPED_COM_INITIALIZER_H_
#define BASE_WIN_SCOPED_COM_INITIALIZER_H_

#include "base/win/windows_include.h"

#include <objbase.h>

namespace base::win {

// Initialises COM on the calling thread for the life of the object and ends it only if
// this initialisation succeeded (S_FALSE, "already initialised", counts as success and
// must be balanced too).
class ScopedComInitializer {
 public:
  explicit ScopedComInitializer(DWORD apartment = COINIT_APARTMENTTHREADED)
      : result_(::CoInitializeEx(nullptr, apartment)) {}
  ~ScopedComInitializer() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ScopedComInitializer(const ScopedComInitializer&) = delete;
  ScopedComInitializer& operator=(const ScopedComInitializer&) = delete;

  HRESULT result() const { return result_; }
  bool Succeeded() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

}  // namespace base::win

#endif  // BASE_WIN_SCOPED_COM_INITIALIZER_H_
