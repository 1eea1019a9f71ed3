#include "TamberSetup/uninstall/restart_requests.h"

#include <string>

#include "base/files/file_path.h"
#include "gtest/gtest.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scratch_volumes.h"

namespace setup {
namespace {

using base::FilePath;

class RestartRequestsTest : public test_support::ScratchVolumesTest {};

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
}

}  // namespace
}  // namespace setup
