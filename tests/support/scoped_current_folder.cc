#include "tests/support/scoped_current_folder.h"

#include "base/win/windows_include.h"

namespace test_support {

ScopedCurrentFolder::ScopedCurrentFolder(const base::FilePath& folder) {
  wchar_t previous[MAX_PATH];
  // The length without the terminator; 0 on failure, the size needed when it does not fit.
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, previous);
  if (length == 0 || length >= MAX_PATH) return;
  previous_.assign(previous, length);
  ok_ = !folder.empty() && ::SetCurrentDirectoryW(folder.value().c_str());
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
  if (ok_) ::SetCurrentDirectoryW(previous_.c_str());
}

}  // namespace test_support
