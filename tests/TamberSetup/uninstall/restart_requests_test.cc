#include "TamberSetup/uninstall/restart_requests.h"

#include "base/win/windows_include.h"

#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/files/held_folder.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/guarded_places.h"
#include "tests/support/log_capture.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scratch_volumes.h"

namespace setup {
namespace {

using base::FilePath;

// The scratch folders stand for a place that only administrators can change.
class RestartRequestsTest : public test_support::ScratchVolumesTest {
 protected:
  void SetUp() override {
    ScratchVolumesTest::SetUp();
    guarded_.emplace(std::vector<FilePath>{dir_});
  }
  void TearDown() override {
    guarded_.reset();
    ScratchVolumesTest::TearDown();
  }

  std::optional<test_support::ScopedGuardedPlaces> guarded_;
};

TEST_F(RestartRequestsTest, OnlyRecordedRestartRequestsAreCounted) {
  const FilePath file = MakeFile(dir_.Append(L"in use.dll"));
  const FilePath too_long(dir_.value() + L"\\" + std::wstring(259 - dir_.value().size(), L'a'));
  ASSERT_EQ(260u, too_long.value().size());
  const int before = ProductRequestsAtRestart();

  EXPECT_FALSE(ScheduleRemovalAtRestart(too_long));
  EXPECT_EQ(before, ProductRequestsAtRestart());

  EXPECT_TRUE(ScheduleRemovalAtRestart(file));
  EXPECT_TRUE(test_support::TakeScheduledDeletion(file));
  EXPECT_EQ(before + 1, ProductRequestsAtRestart());

  // The uninstaller's own requests are no needed restart.
  EXPECT_TRUE(ScheduleOwnRemovalAtRestart(file));
  EXPECT_TRUE(test_support::TakeScheduledDeletion(file));
  EXPECT_EQ(before + 1, ProductRequestsAtRestart());
}

// A request acts at boot on whatever stands at its path then: it is made only in the run's
// own working folders and in places that only administrators can change.
TEST_F(RestartRequestsTest, NothingIsAskedOfTheRestartInAPlaceThatOthersCanChange) {
  guarded_.reset();
  const FilePath open_folder = MakeDir(dir_.Append(L"open"));
  const FilePath guarded_folder = MakeDir(dir_.Append(L"guarded"));
  const FilePath own_folder = dir_.Append(L"own");
  ASSERT_TRUE(CreateWorkingFolder(own_folder));
  const test_support::ScopedGuardedPlaces guarded({guarded_folder});
  struct Case {
    const char* name;
    FilePath file;
    bool product;
    bool asked;
    const char* level;
  };
  const Case cases[] = {
      {"product file in an open place", open_folder.Append(L"a.dll"), true, false, "ERROR"},
      {"own file in an open place", open_folder.Append(L"b.dll"), false, false, "INFO"},
      {"product file in a guarded place", guarded_folder.Append(L"c.dll"), true, true, nullptr},
      {"product file in an own working folder", own_folder.Append(L"d.dll"), true, true, nullptr},
      {"own working folder itself", own_folder, false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file != own_folder) MakeFile(c.file);
    const int before = ProductRequestsAtRestart();
    test_support::LogCapture log(test_support::LogCapture::kAllLevels);
    const bool asked = c.product ? ScheduleRemovalAtRestart(c.file) : ScheduleOwnRemovalAtRestart(c.file);
    const DWORD error = ::GetLastError();
    EXPECT_EQ(c.asked, asked);
    EXPECT_EQ(c.asked, test_support::TakeScheduledDeletion(c.file));
    EXPECT_EQ(before + (c.asked && c.product ? 1 : 0), ProductRequestsAtRestart());
    if (!c.asked) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
      const std::string path = base::WideToUTF8(c.file.value());
      EXPECT_TRUE(log.HasLine(c.level, (c.product ? "" : "own entry ") +
                                           std::string("not asked of the restart, others can "
                                                       "change its place: ") + path));
    }
  }
  // A rename at the restart too.
  EXPECT_FALSE(setup::ScheduleMoveAtRestart(open_folder.Append(L"a.dll"), open_folder.Append(L"a1.dll")));
  EXPECT_FALSE(test_support::HasScheduledMove(open_folder.Append(L"a.dll"), open_folder.Append(L"a1.dll")));
  ReleaseWorkingFolder(own_folder);
}

// The paths a run below `dir` asks the restart for.
struct Entries {
  explicit Entries(const FilePath& dir)
      : gone(dir.Append(L"gone.dll")),
        kept(dir.Append(L"kept.dll")),
        moved(dir.Append(L"moved.dll")),
        moved_to(dir.Append(L"moved1.dll")),
        own_folder(dir.Append(L"own")),
        others(dir.Append(L"others.dll")) {}
  FilePath gone, kept, moved, moved_to, own_folder, others;
};

bool MakeEmptyFile(const FilePath& path) {
  return base::win::ScopedFileHandle(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
      .is_valid();
}

// A run in a process of its own, whose record holds only its own requests: a product file
// that goes after all, one that stays, a rename whose entry goes, a folder of its own
// that goes; and another program's request for a file that is gone too.
CHILD_ROLE(withdraw_moot_requests) {
  if (argc != 1) return 90;
  const Entries e{FilePath(argv[0])};
  const test_support::ScopedGuardedPlaces guarded({FilePath(argv[0])});
  if (!MakeEmptyFile(e.gone) || !MakeEmptyFile(e.kept) || !MakeEmptyFile(e.moved) ||
      !::CreateDirectoryW(e.own_folder.value().c_str(), nullptr)) {
    return 89;
  }
  if (!ScheduleRemovalAtRestart(e.gone) || !ScheduleRemovalAtRestart(e.kept) ||
      !setup::ScheduleMoveAtRestart(e.moved, e.moved_to) || !ScheduleOwnRemovalAtRestart(e.own_folder) ||
      !base::ScheduleDeleteAtRestart(e.others)) {
    return 91;
  }
  if (!::DeleteFileW(e.gone.value().c_str()) || !::DeleteFileW(e.moved.value().c_str()) ||
      !::RemoveDirectoryW(e.own_folder.value().c_str())) {
    return 92;
  }
  int withdrawn = 0;
  {
    test_support::LogCapture log(test_support::LogCapture::kAllLevels);
    withdrawn = WithdrawMootRequests();
    if (!log.HasLine("INFO", "restart requests withdrawn: 3")) return 93;
  }
  if (withdrawn != 3) return 10 + withdrawn;
  // What is left to the restart is the file that is still there.
  if (!ProductRequestsPending()) return 94;
  if (!::DeleteFileW(e.kept.value().c_str())) return 95;
  return ProductRequestsPending() ? 96 : 0;
}

TEST_F(RestartRequestsTest, TheRunTakesBackItsRequestsForEntriesThatAreGone) {
  const Entries e(dir_);
  EXPECT_EQ(0u, test_support::RunChildRole("withdraw_moot_requests", {dir_.value()}));
  EXPECT_FALSE(test_support::HasScheduledDeletion(e.gone));
  EXPECT_FALSE(test_support::HasScheduledMove(e.moved, e.moved_to));
  EXPECT_FALSE(test_support::HasScheduledDeletion(e.own_folder));
  EXPECT_EQ((std::vector<FilePath>{e.kept, e.others}),
            test_support::TakeScheduledDeletionsBelow(dir_));
  // Left by a failure above: the list is the whole prefix's.
  std::vector<bool> ignored;
  static_cast<void>(base::WithdrawRestartRequests({{e.moved, e.moved_to}}, &ignored));
}

}  // namespace
}  // namespace setup
