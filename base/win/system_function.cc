#include "base/win/system_function.h"

#include <string>

namespace base::win {

FARPROC GetSystemFunction(const wchar_t* module, const char* function) {
  wchar_t folder[MAX_PATH];
  // The length without the terminator; 0 on failure, the size needed when too small.
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + module;
  // By its full path, and the modules it needs looked for beside it first. Kept loaded on
  // purpose, never freed: callers keep the address for the rest of the process.
  const HMODULE loaded = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return loaded ? ::GetProcAddress(loaded, function) : nullptr;
}

}  // namespace base::win
