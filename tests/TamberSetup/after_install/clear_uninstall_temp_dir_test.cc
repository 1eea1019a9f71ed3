#include "TamberSetup/after_install/clear_uninstall_temp_dir.h"

#include "base/win/windows_include.h"

#include <string>
#include <utility>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/finishing_entries.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/guarded_places.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/pending_renames.h"
#include "tests/support/unix_link.h"

namespace after_install {
namespace {

using test_support::TakeScheduledDeletion;

bool Exists(const base::FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ClearUninstallTempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    base::FilePath temp;
    ASSERT_TRUE(base::GetTempDir(&temp));
    dir_ = temp.Append(L"clear_temp_dir_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                       std::to_wstring(++counter));
    ASSERT_TRUE(base::CreateDirectory(dir_.Append(L"sub")));
    MakeFile(L"a.dll");
    MakeFile(L"sub\\b.dll");
  }
  // Best effort: what a test left in use goes with the prefix.
  void TearDown() override { static_cast<void>(base::DeleteFile(dir_, true)); }

  base::FilePath MakeFile(const wchar_t* name) {
    const base::FilePath path = dir_.Append(name);
    base::win::ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file.is_valid());
    return path;
  }

  // Runs the task in a new process, whose setup context is still empty, with `dir_` as its
  // current folder; "empty" stores an empty path first.
  DWORD RunInFreshProcess(const wchar_t* how) {
    return test_support::RunChildRole("clear_temp_dir_fresh", {how}, test_support::kChildWaitMs,
                                      dir_.value().c_str());
  }

  base::FilePath dir_;
};

CHILD_ROLE(clear_temp_dir_fresh) {
  if (argc > 0 && std::wstring(argv[0]) == L"empty") {
    setup::SetupContext::SetFilePath("DeleteFileTempPath", base::FilePath());
  }
  ClearUninstallTempDir().Run(nullptr);
  return 0;
}

TEST_F(ClearUninstallTempDirTest, WithoutAPathNothingIsTouched) {
  // Both would otherwise name the current folder, which holds the test's files.
  struct Case {
    const char* name;
    const wchar_t* how;
  } cases[] = {{"no key", L"absent"}, {"an empty path", L"empty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(0u, RunInFreshProcess(c.how));
    EXPECT_TRUE(Exists(dir_.Append(L"a.dll")));
    EXPECT_TRUE(Exists(dir_.Append(L"sub\\b.dll")));
    EXPECT_FALSE(TakeScheduledDeletion(dir_));
  }
}

TEST_F(ClearUninstallTempDirTest, AnEmptyFolderGoesAtOnce) {
  const base::FilePath empty = dir_.Append(L"empty");
  ASSERT_TRUE(base::CreateDirectory(empty));
  setup::SetupContext::SetFilePath("DeleteFileTempPath", empty);
  ClearUninstallTempDir().Run(nullptr);
  EXPECT_FALSE(Exists(empty));
  EXPECT_FALSE(TakeScheduledDeletion(empty));
}

// Only what the deletion moved there is erased (delete_path_test.cc): anything else in the
// folder stays, and the folder alone is asked for at the restart, never its tree.
TEST_F(ClearUninstallTempDirTest, WhatTheRunDidNotPutThereStays) {
  // As the removal folder that the run made is: the administrators' alone.
  const test_support::ScopedGuardedPlaces guarded({dir_});
  setup::SetupContext::SetFilePath("DeleteFileTempPath", dir_);
  const int requests = setup::ProductRequestsAtRestart();
  ClearUninstallTempDir().Run(nullptr);
  EXPECT_TRUE(Exists(dir_.Append(L"a.dll")));
  EXPECT_TRUE(Exists(dir_.Append(L"sub\\b.dll")));
  EXPECT_EQ(std::vector<base::FilePath>{dir_}, test_support::TakeScheduledDeletionsBelow(dir_));
  EXPECT_EQ(requests, setup::ProductRequestsAtRestart());
}

// The removal folder's name is easy to guess; a process of the user may have swapped it for
// a link during the run. What the link points at is neither deleted nor scheduled.
TEST_F(ClearUninstallTempDirTest, ALinkInItsPlaceIsNeverFollowed) {
  const base::FilePath link = dir_.Append(L"ovrin_setup_1");
  test_support::ScopedUnixLink planted(link, dir_.Append(L"sub"));
  if (!planted.ok()) GTEST_SKIP() << "no Linux side to make a link from";
  setup::SetupContext::SetFilePath("DeleteFileTempPath", link);
  ClearUninstallTempDir().Run(nullptr);
  EXPECT_TRUE(Exists(dir_.Append(L"sub\\b.dll")));
  EXPECT_TRUE(!Exists(link) || base::IsLink(link));
  EXPECT_EQ(std::vector<base::FilePath>{}, test_support::TakeScheduledDeletionsBelow(dir_));
}

TEST_F(ClearUninstallTempDirTest, APathTooLongForTheRestartListStaysBehind) {
  const base::FilePath too_long(dir_.value() + L"\\" + std::wstring(259 - dir_.value().size(), L'x'));
  ASSERT_EQ(260u, too_long.value().size());
  setup::SetupContext::SetFilePath("DeleteFileTempPath", too_long);
  ClearUninstallTempDir().Run(nullptr);
  EXPECT_FALSE(TakeScheduledDeletion(too_long));
  EXPECT_TRUE(Exists(dir_.Append(L"a.dll")));
}

CHILD_ROLE(clear_temp_dir_sweep) {
  if (argc != 2) return 90;
  setup::SetupContext::SetFilePath("DeleteFileTempPath", base::FilePath(argv[0]));
  setup::SetupContext::SetFilePath("PreviousInstallPath", base::FilePath(argv[1]));
  ClearUninstallTempDir().Run(nullptr);
  return 0;
}

TEST_F(ClearUninstallTempDirTest, TheLastSweepFollows) {
  // An install folder that the removal has emptied, with the maker's folder above it.
  const base::FilePath programs = dir_.Append(L"Program Files");
  ASSERT_TRUE(base::CreateDirectory(programs.Append(L"Kelvane\\Ovrin")));
  const base::FilePath removal = dir_.Append(L"removal");
  ASSERT_TRUE(base::CreateDirectory(removal));
  EXPECT_EQ(0u, test_support::RunChildRole(
                    "clear_temp_dir_sweep",
                    {removal.value(), programs.Append(L"Kelvane\\Ovrin").value()},
                    test_support::kChildWaitMs, dir_.value().c_str()));
  EXPECT_FALSE(Exists(removal));
  EXPECT_FALSE(Exists(programs.Append(L"Kelvane")));
  EXPECT_TRUE(Exists(programs));
}

bool g_held_while_finishing = false;

void NoteWhetherHeld(uninstall::FinishingStep step) {
  base::FilePath temp_dir;
  if (step == uninstall::FinishingStep::kFiles &&
      setup::SetupContext::GetFilePath("DeleteFileTempPath", &temp_dir)) {
    g_held_while_finishing = setup::IsWorkingFolderHeld(temp_dir);
  }
}

// The uninstaller's own file, still open (as a file of a process that has not quite
// ended), is a finishing entry: it moves into the removal folder, which is still held
// then, so that its path is free at once; the folder is let go of after that.
CHILD_ROLE(clear_temp_dir_finishing) {
  if (argc != 2) return 90;
  const base::FilePath removal(argv[0]);
  const base::FilePath own_file(argv[1]);
  base::win::ScopedFileHandle open(::CreateFileW(
      own_file.value().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!open.is_valid() || !setup::CreateWorkingFolder(removal)) return 91;
  setup::SetupContext::SetFilePath("DeleteFileTempPath", removal);
  uninstall::FinishingWork work;
  work.own_files = {own_file};
  work.has_files = true;
  uninstall::SetFinishingWork(std::move(work));
  uninstall::SetFinishingStepObserverForTesting(&NoteWhetherHeld);
  ClearUninstallTempDir().Run(nullptr);
  if (!g_held_while_finishing) return 10;
  if (setup::IsWorkingFolderHeld(removal)) return 11;
  return Exists(own_file) ? 12 : 0;
}

TEST_F(ClearUninstallTempDirTest, TheFinishingFilesMoveIntoTheRemovalFolderBeforeItIsLetGo) {
  const base::FilePath install = dir_.Append(L"install");
  ASSERT_TRUE(base::CreateDirectory(install));
  const base::FilePath own_file = install.Append(L"Uninstall.exe");
  MakeFile(L"install\\Uninstall.exe");
  const base::FilePath removal = dir_.Append(L"removal");
  EXPECT_EQ(0u, test_support::RunChildRole("clear_temp_dir_finishing",
                                           {removal.value(), own_file.value()},
                                           test_support::kChildWaitMs, dir_.value().c_str()));
  EXPECT_FALSE(Exists(own_file));
  // The finishing requests and the removal folder, which the open file kept until the
  // child ended.
  static_cast<void>(test_support::TakeScheduledDeletionsBelow(dir_));
}

}  // namespace
}  // namespace after_install
