#include "TamberSetup/uninstall/check_ovrin_running.h"

#include "base/win/windows_include.h"

#include <psapi.h>

#include <string>

#include "TamberSetup/setup_context.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"

namespace uninstall {
namespace {

constexpr DWORD kWaitMs = 5000;

// A stand-in for one of the product's processes, started from the fixtures folder; ended
// and waited for when the object goes.
class FixtureProcess {
 public:
  FixtureProcess() = default;
  ~FixtureProcess() {
    if (!process_) return;
    ::TerminateProcess(process_.get(), 0);
    ::WaitForSingleObject(process_.get(), kWaitMs);
  }
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;

  // Returns once the process can be inspected: right after creation its module list may
  // still be empty.
  bool Start(const wchar_t* set, const wchar_t* name) {
    const std::wstring path = test_support::BinDir() + L"\\fixtures\\" + set + L"\\" + name;
    std::wstring command_line = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
      return false;
    }
    ::CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    for (DWORD waited = 0; waited < kWaitMs; waited += 10) {
      HMODULE module = nullptr;
      DWORD needed = 0;
      if (::K32EnumProcessModules(process_.get(), &module, sizeof(module), &needed) && needed > 0) {
        return true;
      }
      ::Sleep(10);
    }
    return false;
  }

  bool EndsSoon() const { return ::WaitForSingleObject(process_.get(), kWaitMs) == WAIT_OBJECT_0; }
  bool Running() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

 private:
  base::win::ScopedHandle process_;
};

TEST(CheckOvrinRunningTest, EndsTheProtectionOnlyWhenTheUninstallGoesOn) {
  struct Case {
    const char* name;
    const wchar_t* product_set;  // the fixture set of a running Ovrin.exe, or none
    const char* result;
  } cases[] = {
      {"no product process", nullptr, "ResultOK"},
      {"a program of that name from another maker", L"other", "ResultOK"},
      // Without a screen the box cannot be shown, which is no Retry: as if cancelled.
      {"the product runs", L"kelvane", "ResultCancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureProcess product;
    if (c.product_set) {
      ASSERT_TRUE(product.Start(c.product_set, L"Ovrin.exe"));
    }
    FixtureProcess protection;
    ASSERT_TRUE(protection.Start(L"kelvane", L"ovrinprotect.exe"));

    setup::SetupContext::SetString("CheckResult", "unset");
    CheckOvrinRunning().Run(nullptr);

    std::string result;
    EXPECT_TRUE(setup::SetupContext::GetString("CheckResult", &result));
    EXPECT_EQ(c.result, result);
    if (result == "ResultOK") {
      EXPECT_TRUE(protection.EndsSoon());
    } else {
      EXPECT_TRUE(protection.Running());
    }
  }
}

}  // namespace
}  // namespace uninstall
