#include "tests/support/fixture_process.h"

#include <psapi.h>

#include <cwchar>

#include "tests/support/child_role.h"

namespace test_support {

// Only an upper bound: waits end as soon as the stand-in has done what is waited for. A
// Wine process started while the scenarios beside run at full speed can take over 5 s.
DWORD FixtureWaitMs() { return 15000 * WaitFactor(); }

std::wstring FixtureFile(const wchar_t* set, const wchar_t* name) {
  return BinDir() + L"\\fixtures\\" + set + L"\\" + name;
}

bool FixtureProcess::Start(const wchar_t* set, const wchar_t* name) {
  return StartAt(FixtureFile(set, name));
}

bool FixtureProcess::StartCopy(const wchar_t* set, const wchar_t* name,
                               const base::FilePath& folder) {
  const std::wstring path = folder.Append(name).value();
  // Fails when the target exists: each stand-in gets its own copy.
  if (!::CopyFileW(FixtureFile(set, name).c_str(), path.c_str(), TRUE)) return false;
  return StartAt(path);
}

bool FixtureProcess::StartAt(const std::wstring& path) {
  path_ = path;
  if (!process_.Start(path, L"\"" + path + L"\"")) return false;
  for (DWORD waited = 0; waited < FixtureWaitMs(); waited += 10) {
    HMODULE module = nullptr;
    DWORD needed = 0;
    wchar_t module_path[MAX_PATH];
    // Both return 0 on failure; the module list may be reported empty at first.
    if (::K32EnumProcessModules(process_.handle(), &module, sizeof(module), &needed) &&
        needed > 0 &&
        ::K32GetModuleFileNameExW(process_.handle(), nullptr, module_path, MAX_PATH) > 0) {
      return true;
    }
    ::Sleep(10);
  }
  return false;
}

std::wstring FixtureProcess::DevicePath() const {
  wchar_t path[MAX_PATH];
  // Returns the length without the terminator; 0 on failure.
  const DWORD length = ::K32GetProcessImageFileNameW(process_.handle(), path, MAX_PATH);
  return std::wstring(path, length);
}

}  // namespace test_support
