#include "TamberSetup/uninstall/silent_uninstall.h"

#include "base/win/windows_include.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "base/files/file_path.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/guarded_places.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_temp_folder.h"

namespace setup {
namespace {

// The exit code of a silent working process whose run gave argv[0], after the record
// got the stage argv[1] (a RemovalOutcomeKind as a number, "-": none) and the removal's
// end argv[2] ("finished", "not-removed", "left": finished with one entry left, "-":
// none); with argv[3] a product file is scheduled for the restart first, and with argv[4]
// "gone" it is deleted after all. A fresh process, as the restart requests are one record
// per process.
CHILD_ROLE(silent_exit_code) {
  if (argc < 3) return 90;
  SetSilentUninstall();
  const std::wstring stage = argv[1];
  const std::wstring removal = argv[2];
  if (stage != L"-") RecordUninstallStage(static_cast<RemovalOutcomeKind>(std::stoi(stage)));
  // The file's folder stands for a place that only administrators can change.
  std::optional<test_support::ScopedGuardedPlaces> guarded;
  if (argc > 3) guarded.emplace(std::vector<base::FilePath>{base::FilePath(argv[3]).DirName()});
  if (argc > 3 && !ScheduleRemovalAtRestart(base::FilePath(argv[3]))) return 91;
  if (argc > 4 && std::wstring(argv[4]) == L"gone" && !::DeleteFileW(argv[3])) return 92;
  if (removal == L"not-removed") RecordNotRemoved("ErrorID = 15");
  if (removal == L"left") RecordEntryLeft();
  if (removal == L"finished" || removal == L"left") RecordRemovalFinished();
  return SilentExitCode(std::stoi(argv[0]));
}

std::wstring Stage(RemovalOutcomeKind kind) { return std::to_wstring(static_cast<int>(kind)); }

TEST(SilentUninstallTest, ExitCodesFollowTheOutcome) {
  test_support::ScopedTempFolder scratch(L"silent_exit_code");
  ASSERT_TRUE(scratch.ok());
  const base::FilePath held = scratch.path().Append(L"held.dll");
  ASSERT_TRUE(std::ofstream(std::filesystem::path(held.value())) << "x");
  // Held by a program when it was asked for, and deleted once that program ended.
  const base::FilePath went = scratch.path().Append(L"went.dll");
  ASSERT_TRUE(std::ofstream(std::filesystem::path(went.value())) << "x");

  const std::wstring found = Stage(RemovalOutcomeKind::kRemovalPending);
  struct Case {
    const char* name;
    const wchar_t* run_exit_code;
    std::wstring stage;
    const wchar_t* removal;
    // Scheduled for the restart: nothing, the held file, or the file that went after all.
    const base::FilePath* scheduled;
    DWORD expected;
  } cases[] = {
      {"removed", L"0", found, L"finished", nullptr, ERROR_SUCCESS},
      {"removed, a product file waits for the restart", L"0", found, L"finished", &held,
       ERROR_SUCCESS_REBOOT_REQUIRED},
      {"nothing installed", L"0", Stage(RemovalOutcomeKind::kNothingInstalled), L"-", nullptr,
       ERROR_UNKNOWN_PRODUCT},
      // Nothing was removed, so nothing that waits for the restart is the product's doing.
      {"nothing installed, a request recorded", L"0", Stage(RemovalOutcomeKind::kNothingInstalled),
       L"-", &held, ERROR_UNKNOWN_PRODUCT},
      {"the product runs", L"0", Stage(RemovalOutcomeKind::kProductRunning), L"-", nullptr,
       ERROR_INSTALL_USEREXIT},
      {"another uninstaller runs", L"0", Stage(RemovalOutcomeKind::kAnotherUninstallRunning), L"-",
       nullptr, ERROR_INSTALL_ALREADY_RUNNING},
      {"cancelled for no known reason", L"0", L"-", L"-", nullptr, ERROR_INSTALL_FAILURE},
      {"the graph could not be loaded", L"1", L"-", L"-", nullptr, ERROR_INSTALL_FAILURE},
      {"a failure after a decision", L"1", found, L"finished", nullptr, ERROR_INSTALL_FAILURE},
      {"the removal never finished", L"0", found, L"-", nullptr, ERROR_INSTALL_FAILURE},
      {"the manifest could not be read", L"0", found, L"not-removed", nullptr,
       ERROR_INSTALL_FAILURE},
      {"removed, a file asked for at the restart went after all", L"0", found, L"finished",
       &went, ERROR_SUCCESS},
      // A file neither removed nor scheduled outweighs one that waits for the restart.
      {"an entry left", L"0", found, L"left", &held, ERROR_INSTALL_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> args = {c.run_exit_code, c.stage, c.removal};
    if (c.scheduled) args.push_back(c.scheduled->value());
    if (c.scheduled == &went) args.push_back(L"gone");
    EXPECT_EQ(c.expected, test_support::RunChildRole("silent_exit_code", args));
    if (c.scheduled) {
      EXPECT_TRUE(test_support::TakeScheduledDeletion(*c.scheduled));
    }
  }
}

// The first process's last line comes from this text: for a failed or partial removal it
// says which, and why, where the exit code alone cannot.
TEST(SilentUninstallTest, OutcomeTextNamesAFailedRemoval) {
  struct Case {
    const char* name;
    const char* removal;
    int exit_code;
    std::string expected;
  } cases[] = {
      {"not removed", "not-removed", ERROR_INSTALL_FAILURE,
       "not removed: the manifest could not be read, ErrorID = 15"},
      {"partly removed", "left", ERROR_INSTALL_FAILURE,
       "partly removed, listed entries neither removed nor scheduled for the restart: 2"},
      {"removed", "finished", ERROR_SUCCESS, "removed"},
      {"the graph could not be loaded", "-", ERROR_INSTALL_FAILURE, "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRemovalOutcomeForTesting();
    RecordUninstallStage(RemovalOutcomeKind::kRemovalPending);
    const std::string removal = c.removal;
    if (removal == "not-removed") RecordNotRemoved("the manifest could not be read, ErrorID = 15");
    if (removal == "left") {
      RecordEntryLeft();
      RecordEntryLeft();
    }
    if (removal == "finished" || removal == "left") RecordRemovalFinished();
    EXPECT_EQ(c.expected, SilentOutcomeText(c.exit_code));
  }
  ResetRemovalOutcomeForTesting();
}

}  // namespace
}  // namespace setup
