#include "TamberSetup/uninstall/start_uninstall.h"

#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/silent_uninstall.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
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
  return test_support::RunChildRole("single_instance_probe", {});
}

// A silent start in a fresh process: 1 when it goes on, 2 when it stops because another
// uninstaller runs, 3 for anything else.
CHILD_ROLE(silent_start) {
  setup::SetSilentUninstall();
  StartUninstall().Run(nullptr);
  std::string result;
  std::string reason;
  setup::SetupContext::GetString("CheckResult", &result);
  setup::SetupContext::GetString(setup::kCancelReasonKey, &reason);
  if (result == "ResultOK" && reason.empty()) return 1;
  if (result == "ResultCancel" && reason == setup::kCancelAnotherUninstallRunning) return 2;
  return 3;
}

// Runs before the test below, which leaves the mutex with this process.
TEST(StartUninstallTest, SilentlyGoesOnUnlessAnotherUninstallerRuns) {
  ASSERT_EQ(1u, ProbeFromAnotherProcess()) << "some process holds the mutex already";
  struct Case {
    const char* name;
    bool another_runs;
    DWORD expected;
  } cases[] = {
      // Without a screen a confirmation would give no Yes: going on shows none was asked.
      {"alone", false, 1},
      {"another uninstaller runs", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::win::ScopedHandle other;
    if (c.another_runs) {
      other.reset(::CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName));
      ASSERT_TRUE(other.is_valid());
    }
    EXPECT_EQ(c.expected, test_support::RunChildRole("silent_start", {}));
  }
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
