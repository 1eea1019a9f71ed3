#include "TamberSetup/uninstall/start_uninstall.h"

#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/setup_context.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"

namespace uninstall {
namespace {

constexpr wchar_t kSingleInstanceMutexName[] = L"_TM~NFBGA~5311";

// What a second uninstaller meets: 0 when the mutex existed and nobody owns it, 1 when it
// was new.
CHILD_ROLE(single_instance_probe) {
  base::win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName));
  if (!mutex.is_valid()) return 2;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return 1;
  if (::WaitForSingleObject(mutex.get(), 0) != WAIT_OBJECT_0) return 3;
  ::ReleaseMutex(mutex.get());
  return 0;
}

DWORD ProbeFromAnotherProcess() {
  std::wstring command = test_support::ChildRoleCommandLine("single_instance_probe");
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return 0xFFFF;
  }
  base::win::ScopedHandle process(info.hProcess);
  base::win::ScopedHandle thread(info.hThread);
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0xFFFF;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

TEST(StartUninstallTest, KeepsTheSingleInstanceMutexUntilTheProcessEnds) {
  ASSERT_EQ(1u, ProbeFromAnotherProcess()) << "some process holds the mutex already";

  StartUninstall().Run(nullptr);
  // The mutex outlives the task, unowned, so a later uninstaller finds it and is told so.
  EXPECT_EQ(0u, ProbeFromAnotherProcess());

  // Without a screen the confirmation cannot be shown, which is no Yes.
  std::string result;
  EXPECT_TRUE(setup::SetupContext::GetString("CheckResult", &result));
  EXPECT_EQ("ResultCancel", result);
}

}  // namespace
}  // namespace uninstall
