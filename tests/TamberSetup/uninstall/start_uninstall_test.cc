#include "TamberSetup/uninstall/start_uninstall.h"

#include "base/win/windows_include.h"

#include <sddl.h>

#include <string>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/silent_uninstall.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"

namespace uninstall {
namespace {

constexpr wchar_t kSingleInstanceMutexName[] = L"_TM~NFBGA~5311";
constexpr wchar_t kGlobalSingleInstanceMutexName[] = L"Global\\_TM~NFBGA~5311";

// What a second uninstaller meets at the name argv[0]: 0 when the mutex existed and
// nobody owns it, 1 when it was new.
CHILD_ROLE(single_instance_probe) {
  if (argc < 1) return 4;
  base::win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, argv[0]));
  if (!mutex.is_valid()) return 2;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return 1;
  if (::WaitForSingleObject(mutex.get(), 0) != WAIT_OBJECT_0) return 3;
  ::ReleaseMutex(mutex.get());
  return 0;
}

// Whether another process may wait on the existing mutex argv[0]: 0 when it may, 2 when
// refused, 3 for anything else.
CHILD_ROLE(wait_right_probe) {
  if (argc < 1) return 4;
  base::win::ScopedHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, argv[0]));
  if (mutex.is_valid()) return 0;
  return ::GetLastError() == ERROR_ACCESS_DENIED ? 2 : 3;
}

DWORD ProbeFromAnotherProcess(const wchar_t* name) {
  return test_support::RunChildRole("single_instance_probe", {name});
}

// A silent start in a fresh process: 1 when it goes on, 2 when it stops because another
// uninstaller runs, 3 for anything else.
CHILD_ROLE(silent_start) {
  setup::SetSilentUninstall();
  StartUninstall().Run(nullptr);
  std::string result;
  setup::SetupContext::GetString("CheckResult", &result);
  const setup::RemovalOutcomeKind outcome = setup::GetRemovalOutcome().kind;
  if (result == "ResultOK" && outcome == setup::RemovalOutcomeKind::kUndecided) return 1;
  if (result == "ResultCancel" && outcome == setup::RemovalOutcomeKind::kAnotherUninstallRunning) {
    return 2;
  }
  return 3;
}

// Runs before the test below, which leaves the mutex with this process.
TEST(StartUninstallTest, SilentlyGoesOnUnlessAnotherUninstallerRuns) {
  ASSERT_EQ(1u, ProbeFromAnotherProcess(kSingleInstanceMutexName))
      << "some process holds the mutex already";
  ASSERT_EQ(1u, ProbeFromAnotherProcess(kGlobalSingleInstanceMutexName))
      << "some process holds the mutex already";
  struct Case {
    const char* name;
    const wchar_t* other_holds;  // the name another uninstaller holds, or none
    const wchar_t* security;     // the descriptor it made the name with; null: the default
    DWORD expected;
  } cases[] = {
      // Without a screen a confirmation would give no Yes: going on shows none was asked.
      {"alone", nullptr, nullptr, 1},
      {"another uninstaller runs in this session", kSingleInstanceMutexName, nullptr, 2},
      // As a user's uninstall is seen from a silent one under SYSTEM, in another session.
      {"another uninstaller holds the global name", kGlobalSingleInstanceMutexName, nullptr, 2},
      // As an uninstaller's descriptor lets everyone else only wait.
      {"the global name lets others only wait", kGlobalSingleInstanceMutexName,
       L"D:P(A;;0x00100000;;;WD)", 2},
      // Squatted: no uninstaller makes its name as another user's; and one that refuses
      // everyone the right to wait on it is not an uninstaller's either.
      {"the global name is another user's", kGlobalSingleInstanceMutexName,
       L"O:S-1-5-21-1-2-3-1001D:P(A;;GA;;;WD)", 1},
      {"the global name refuses everyone", kGlobalSingleInstanceMutexName, L"D:P", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::win::ScopedHandle other;
    if (c.other_holds) {
      SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
      base::win::ScopedLocalMemory descriptor;
      if (c.security) {
        PSECURITY_DESCRIPTOR made = nullptr;
        // FALSE on failure.
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            c.security, SDDL_REVISION_1, &made, nullptr));
        descriptor.reset(made);
        attributes.lpSecurityDescriptor = made;
      }
      other.reset(::CreateMutexW(&attributes, FALSE, c.other_holds));
      // Another user's SID as the owner takes the right to restore files on Windows.
      if (!other.is_valid() && ::GetLastError() == ERROR_INVALID_OWNER) continue;
      ASSERT_TRUE(other.is_valid());
      // A system that lets the name's own user wait on it despite its descriptor shows
      // nothing of a refusal.
      if (c.security && std::wstring(c.security) == L"D:P" &&
          test_support::RunChildRole("wait_right_probe", {c.other_holds}) != 2) {
        continue;
      }
    }
    EXPECT_EQ(c.expected, test_support::RunChildRole("silent_start", {}));
  }
}

TEST(StartUninstallTest, KeepsTheSingleInstanceMutexesUntilTheProcessEnds) {
  ASSERT_EQ(1u, ProbeFromAnotherProcess(kSingleInstanceMutexName))
      << "some process holds the mutex already";

  StartUninstall().Run(nullptr);
  // Both outlive the task, unowned, so a later uninstaller finds them, in this session or
  // another, and is told so.
  EXPECT_EQ(0u, ProbeFromAnotherProcess(kSingleInstanceMutexName));
  EXPECT_EQ(0u, ProbeFromAnotherProcess(kGlobalSingleInstanceMutexName));

  // Without a screen the confirmation cannot be shown, which is no Yes.
  std::string result;
  EXPECT_TRUE(setup::SetupContext::GetString("CheckResult", &result));
  EXPECT_EQ("ResultCancel", result);
}

}  // namespace
}  // namespace uninstall
