#include "TamberSetup/silent_uninstall.h"

#include "base/win/windows_include.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_util.h"
#include "base/files/file_path.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_temp_folder.h"

namespace setup {
namespace {

// The exit code of a silent working process whose run gave argv[0] and left "CheckResult"
// argv[1], "CancelReason" argv[2] and "NeedUnistall" argv[3] ("-": not written); with
// argv[4] a product file is scheduled for the restart first. A fresh process, as the
// count of restart requests is one per process.
CHILD_ROLE(silent_exit_code) {
  if (argc < 4) return 90;
  SetSilentUninstall();
  const char* keys[] = {"CheckResult", kCancelReasonKey, "NeedUnistall"};
  for (int i = 0; i < 3; ++i) {
    const std::string value = base::WideToUTF8(argv[i + 1]);
    if (value != "-") SetupContext::SetString(keys[i], value);
  }
  if (argc > 4 && !ScheduleRemovalAtRestart(base::FilePath(argv[4]))) return 91;
  return SilentExitCode(std::stoi(argv[0]));
}

TEST(SilentUninstallTest, ExitCodesFollowTheOutcome) {
  test_support::ScopedTempFolder scratch(L"silent_exit_code");
  ASSERT_TRUE(scratch.ok());
  const base::FilePath held = scratch.path().Append(L"held.dll");
  ASSERT_TRUE(std::ofstream(std::filesystem::path(held.value())) << "x");

  struct Case {
    const char* name;
    const wchar_t* run_exit_code;
    const wchar_t* check_result;
    const wchar_t* reason;
    const wchar_t* need_uninstall;
    bool scheduled;
    DWORD expected;
  } cases[] = {
      {"removed", L"0", L"ResultOK", L"-", L"true", false, ERROR_SUCCESS},
      {"removed, a product file waits for the restart", L"0", L"ResultOK", L"-", L"true", true,
       ERROR_SUCCESS_REBOOT_REQUIRED},
      {"nothing installed", L"0", L"ResultOK", L"-", L"false", false, ERROR_UNKNOWN_PRODUCT},
      // Nothing was removed, so nothing that waits for the restart is the product's doing.
      {"nothing installed, a request recorded", L"0", L"ResultOK", L"-", L"false", true,
       ERROR_UNKNOWN_PRODUCT},
      {"the product runs", L"0", L"ResultCancel", L"OvrinRunning", L"-", false,
       ERROR_INSTALL_USEREXIT},
      {"another uninstaller runs", L"0", L"ResultCancel", L"AnotherUninstallRunning", L"-", false,
       ERROR_INSTALL_ALREADY_RUNNING},
      {"cancelled for no known reason", L"0", L"ResultCancel", L"-", L"-", false,
       ERROR_INSTALL_FAILURE},
      {"the graph could not be loaded", L"1", L"-", L"-", L"-", false, ERROR_INSTALL_FAILURE},
      {"a failure after a decision", L"1", L"ResultOK", L"-", L"true", false, ERROR_INSTALL_FAILURE},
      {"the environment was never read", L"0", L"ResultOK", L"-", L"-", false,
       ERROR_INSTALL_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> args = {c.run_exit_code, c.check_result, c.reason, c.need_uninstall};
    if (c.scheduled) args.push_back(held.value());
    EXPECT_EQ(c.expected, test_support::RunChildRole("silent_exit_code", args));
    if (c.scheduled) {
      EXPECT_TRUE(test_support::TakeScheduledDeletion(held));
    }
  }
}

}  // namespace
}  // namespace setup
